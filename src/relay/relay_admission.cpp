// Admission and the site request's way: who may ask what of which site,
// which way the request goes, and the address its connection is made to.
#include <sys/socket.h>

#include <limits>

#include "relay/cross_domain_policies.h"
#include "relay/ip_address.h"
#include "relay/proxy_route.h"
#include "relay/relay_stages.h"
#include "text/ascii.h"

namespace kivo {
namespace {

// The most a site's answer head may hold.
constexpr long long maxSiteHeadBytes = 1024 * 1024;
// A site that trickles slower than this over the options' window is given
// up: it would hold a thread of the relay for nothing.
constexpr long minSiteBytesPerSecond = 256;

// The numeric text of a connection's address, for messages.
std::string numericAddress(const sockaddr& address) {
    const std::optional<IpAddress> ip = IpAddress::fromSockaddr(&address);
    return ip ? ip->text() : std::string("an unknown address");
}

// What cannot be read is not let through.
bool isPrivateConnection(const sockaddr& address) {
    const std::optional<IpAddress> ip = IpAddress::fromSockaddr(&address);
    return !ip || reachesThisMachineOrPrivateNetwork(*ip);
}

}  // namespace

std::variant<Admission, Refusal> admit(RelayContext& relay, const PageRequestHead& head,
                                       const std::atomic<bool>& cancel) {
    const std::optional<RelayOrigin> target =
        originOfRelayHost(head.field("Host").value_or(""), relay.relayToken());
    if (!target) {
        return Refusal{404, "not a site of the player"};
    }
    if (head.method != "GET" && head.method != "HEAD" && head.method != "POST") {
        return Refusal{405, "the player sends no " + head.method + " request"};
    }
    if (head.field("Service-Worker")) {
        return Refusal{403, "the player runs no service worker"};
    }
    const MovieState movie = relay.movie();
    if (!movie.origin) {
        return Refusal{403, "no movie plays"};
    }
    Admission admission{*target, *target == *movie.origin, true, movie};
    // A private address by its spelling: only for a movie that came from one.
    if (hostIsThisMachineOrPrivate(target->host) && !admission.ownSite &&
        !movie.isPrivate.value_or(false)) {
        return Refusal{403, "the movie may not reach " + target->text() +
                                ": it is on this machine or a private network, and the "
                                "movie is not"};
    }
    if (!admission.ownSite) {
        // Who asks is the movie that plays, whatever the page's Origin says:
        // a redirect makes it "null", and a page cannot forge the relay's
        // own record.
        SessionOptions policySession = siteSession(relay, *target, movie, cancel);
        admission.readable =
            relay.crossDomainPolicies().allows(*target, *movie.origin, cancel, policySession);
        // Data the policy does not let the movie read, it does not send either.
        if (!admission.readable && head.method != "GET" && head.method != "HEAD") {
            return Refusal{403,
                           target->text() + "/crossdomain.xml does not let the movie send it data"};
        }
    }
    return admission;
}

std::optional<std::string> judgeConnection(RelayContext& relay, const RelayOrigin& target,
                                           const MovieState& movie, const sockaddr& address) {
    const bool privateAddress = isPrivateConnection(address);
    if (movie.origin && target == *movie.origin && !movie.isPrivate) {
        // The movie's first load decides where the movie came from.
        relay.decideMoviePrivate(target, privateAddress);
        const MovieState now = relay.movie();
        if (now.isPrivate.value_or(false) || !privateAddress) {
            return std::nullopt;
        }
    } else if (!privateAddress || relay.movie().isPrivate.value_or(false)) {
        return std::nullopt;
    }
    return "the movie may not reach " + target.text() + " at " + numericAddress(address) +
           ": it is on this machine or a private network, and the movie is not";
}

SessionOptions siteSession(RelayContext& relay, const RelayOrigin& target, const MovieState& movie,
                           const std::atomic<bool>& cancel) {
    SessionOptions session = relay.relayOptions().session;
    session.cancel = &cancel;
    // The answer streams through and is never held: a live stream may run
    // for hours. Its head stays bounded, and a trickle is given up.
    session.limits.maxBodyBytes = std::numeric_limits<long long>::max();
    session.limits.maxHeaderBytes = maxSiteHeadBytes;
    session.limits.minBytesPerSecond = minSiteBytesPerSecond;
    session.limits.minRateWindow = relay.relayOptions().siteRateWindow;
    const SiteRoute route = siteRoute(target, session.proxyList);
    session.proxyList = route.proxy;
    if (!route.proxy) {
        // Directly, this program resolves the name: the address each
        // connection is made to is judged, not what a look-up said before.
        session.screenConnection = [&relay, target, movie](const sockaddr& address) {
            return judgeConnection(relay, target, movie, address);
        };
    }
    return session;
}

}  // namespace kivo
