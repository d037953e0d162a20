// The demo live site on 127.0.0.1: the home page for the site host, the
// player page and every room's live stream (/live/N.flv, FLV made as it is
// sent, at its own pace) for the player host, 404 for anything else. It
// also works as the HTTP proxy for those two hosts, so a client pointed at
// it through http_proxy reaches the demo instead of the network.
//
// Which rooms the home page lists can change while it runs, as a live site's
// does: a hidden room's markers are left out of the page (hideRoom, or
// GET /demo/hide?sid=N on the site host; showRoom and /demo/show?sid=N list
// it again).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "text/text.h"

namespace kivo {

struct DemoSiteOptions {
    // GBK bytes served as the site's "/".
    Text homePage;
    // Receives one line per answered request ("GET host/path 200"); may be
    // called from several server threads at once. A live stream's line comes
    // when the stream ends; one more ("streaming host/live/N.flv") when it
    // is accepted.
    std::function<void(std::string_view line)> log;
    // Live streams sent at once; more are refused (503) until one ends, so
    // that streams never take every server thread from other requests.
    int maxLiveStreams = 16;
};

class DemoSite {
  public:
    explicit DemoSite(DemoSiteOptions options);
    ~DemoSite();
    DemoSite(const DemoSite&) = delete;
    DemoSite& operator=(const DemoSite&) = delete;

    // Listens on 127.0.0.1:port (0: any free port) and serves from a thread
    // of its own. Answers the bound port, or -1 when it cannot listen or is
    // already running.
    int start(int port = 0);
    // Stops serving and waits for the server threads, ending open live
    // streams at once; harmless when stopped.
    void stop();

    // Any thread, at any time; the next home page request sees the change.
    void setHomePage(Text page);
    void hideRoom(std::string_view sid);
    void showRoom(std::string_view sid);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kivo
