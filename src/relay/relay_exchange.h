// How the relay answers one request of the page, in stages, each a decision
// of its own: the target site from the request's name, admission (may the
// movie ask this of that site at all), the site request (route, address
// judged at the connection, request fields), the page's answer (which of
// the site's fields pass, and whether the page may read it), streaming.
// Internal to the relay. Toolkit-free.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "relay/movie_relay.h"
#include "relay/page_server.h"
#include "relay/relay_names.h"

namespace kivo {

class CrossDomainPolicies;
class SiteCookies;

// The movie whose site the rules are judged against.
struct MovieState {
    std::optional<RelayOrigin> origin;
    // Whether it came from this machine or a private network; unknown
    // until its first load connected.
    std::optional<bool> isPrivate;
};

// What the stages need of the relay that runs them.
class RelayContext {
  public:
    virtual ~RelayContext() = default;
    virtual const MovieRelayOptions& relayOptions() const = 0;
    virtual const std::string& relayToken() const = 0;
    virtual int relayPort() const = 0;
    virtual MovieState movie() = 0;
    // The first connection of the movie's own site decides, once.
    virtual void decideMoviePrivate(const RelayOrigin& origin, bool isPrivate) = 0;
    virtual CrossDomainPolicies& crossDomainPolicies() = 0;
    virtual SiteCookies& siteCookies() = 0;
    // A transfer under way, ended by setting its flag.
    virtual void track(std::atomic<bool>* cancel) = 0;
    virtual void untrack(std::atomic<bool>* cancel) = 0;
};

// A refusal: the status the page gets and why.
struct Refusal {
    int status = 403;
    std::string reason;
};

// Answers the page's request, whatever it is.
void answerExchange(RelayContext& relay, PageExchange& exchange);

// The relay's address for an absolute http(s) address; empty for others.
std::string relayAddressOf(const RelayContext& relay, std::string_view address);
// The site's own address for one of the relay's; empty for others.
std::string siteAddressOf(const RelayContext& relay, std::string_view relayed);

}  // namespace kivo
