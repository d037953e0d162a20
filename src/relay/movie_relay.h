// The player page's network: a server on 127.0.0.1 that answers for the
// movie's sites under their loopback names (relay_names.h) and carries each
// request to the real site with the project's HTTP client, through the
// proxy settings of the session, handing the answer back as it arrives.
//
// The web engine puts a page of such a name in a secure context, so the
// movie gets the engine's video decoders (H.264), while its requests keep
// the plug-in's view of the network: relative addresses resolve against the
// movie's own (relayed) address, and its site is its origin.
//
// An answer streams: each piece read from the site is written to the page
// before the next is read, so an endless live stream is never held whole
// and a page that stops reading stops the site's transfer too. Toolkit-free.
//
// The page sends the movie's requests for every host here, and the relay
// keeps the plug-in's rules for them: another host's data only by its
// policy file (policy_file.h), content from anywhere (content_sniffing.h),
// and nothing on this machine or a private network for a movie that did not
// come from there (content_sniffing.h, policy_file.h, ip_address.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/http_client.h"
#include "relay/page_server.h"
#include "relay/relay_names.h"

namespace kivo {

struct MovieRelayOptions {
    // The session every request runs in: agent, proxy list, limits. Its
    // cancel flag is not used (each request has its own).
    SessionOptions session;
    // Makes the client of each request; empty: the libcurl client.
    std::function<std::unique_ptr<HttpClient>()> makeClient;
    // The bounds every connection of the page is held to.
    PageServerLimits pageLimits;
    // A site that sends less than 256 bytes a second over this long is
    // given up: it would hold one of the relay's threads for nothing.
    std::chrono::seconds siteRateWindow{30};
};

class MovieRelay {
  public:
    explicit MovieRelay(MovieRelayOptions options);
    // Ends every answer and joins the relay's threads: within a fraction of
    // a second, whatever the sites and the page are doing.
    ~MovieRelay();
    MovieRelay(const MovieRelay&) = delete;
    MovieRelay& operator=(const MovieRelay&) = delete;

    // Listens on one port of the system's choice on both loopback addresses
    // (127.0.0.1 and ::1, where the system has IPv6), so that no other
    // program can take the other one; false when it cannot, and
    // startFailure() says why. Once only.
    bool start();
    // Why start() failed; empty when it did not.
    std::string startFailure() const;
    // The port it listens on; 0 before start() succeeded.
    int port() const;

    // The address under which the page reaches an absolute http or https
    // address: the same path and query under the site's relay name; empty
    // for any other address.
    std::string relayAddress(std::string_view address) const;
    // The site's own address for an address of the relay's (the reverse of
    // relayAddress); empty for any other address.
    std::string siteAddress(std::string_view relayed) const;

    // As relayAddress, for the movie the page plays: its site is the one
    // whose rules apply to the page's requests from now on. Whether the
    // movie came from this machine or a private network is decided once, by
    // the address its first load connects to.
    std::string relayMovie(std::string_view address);

    // True when the movie that plays may have address opened outside the
    // player (in the user's web browser): an http or https address that is
    // not on this machine or a private network by its spelling, unless the
    // movie itself came from there.
    bool mayOpenOutside(std::string_view address) const;

    // The relay's pages as a content security policy's source:
    // "http://*.<token>.localhost:<port>"; empty before start().
    std::string pageSources() const;

    // Ends every answer under way and the site transfers behind them (a new
    // room, the window closed) without waiting for them; later requests are
    // answered as usual.
    void endTransfers();
    // As endTransfers, and forgets the movie, the policy files and the
    // cookies: the next player window starts afresh.
    void resetSession();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kivo
