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
// keeps the plug-in's rules for them (network_rules.h): another host's data
// only by its policy file, content from anywhere, and nothing on this machine
// or a private network for a movie that did not come from there.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/http_client.h"
#include "relay/relay_names.h"

namespace kivo {

struct MovieRelayOptions {
    // The session every request runs in: agent, proxy list, limits. Its
    // cancel flag is not used (each request has its own).
    SessionOptions session;
    // Makes the client of each request; empty: the libcurl client.
    std::function<std::unique_ptr<HttpClient>()> makeClient;
};

class MovieRelay {
  public:
    explicit MovieRelay(MovieRelayOptions options);
    ~MovieRelay();
    MovieRelay(const MovieRelay&) = delete;
    MovieRelay& operator=(const MovieRelay&) = delete;

    // Listens on 127.0.0.1, on a port of the system's choice; false when it
    // cannot. Once only.
    bool start();
    // The port it listens on; 0 before start() succeeded.
    int port() const;

    // The address under which the page reaches an absolute http or https
    // address: the same path and query under the site's relay name; empty
    // for any other address.
    std::string relayAddress(std::string_view address) const;

    // As relayAddress, for the movie the page plays: its site is the one
    // whose rules apply to the page's requests from now on.
    std::string relayMovie(std::string_view address);

    // The relay's pages as a content security policy's source:
    // "http://*.<token>.localhost:<port>"; empty before start().
    std::string pageSources() const;

    // Ends every answer under way and the site transfers behind them (a new
    // room, the window closed); later requests are answered as usual.
    void endTransfers();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kivo
