/*
 * Decides whether a request for an origin would land on this machine or a private network. The
 * host's spelling is checked first. Then the session's proxy choice, and for system settings the
 * proxy environment variables, decide whether the program connects by itself. Only in that case is
 * the name resolved and each of its addresses checked; a name a proxy carries is never resolved
 * here.
 */
#include "relay/network_reach.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "http/proxy_list.h"
#include "relay/network_rules.h"
#include "text/ascii.h"

namespace kivo {
namespace {

// Reads the lower-case variable first and falls back to the upper-case one when upper is given; a
// set but empty variable counts as unset, so the result is null or a non-empty string.
const char* environment(const char* lower, const char* upper) {
    const char* value = std::getenv(lower);
    if ((value == nullptr || *value == '\0') && upper != nullptr) {
        value = std::getenv(upper);
    }
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// no_proxy as libcurl reads it: "*", or names and addresses separated by
// commas (blanks allowed), each matching itself and, for names, its
// sub-names; a leading dot is the same as none.
bool bypassesProxy(std::string_view host, std::string_view noProxy) {
    const std::string name = asciiLowered(host);
    std::size_t pos = 0;
    while (pos <= noProxy.size()) {
        const std::size_t end = std::min(noProxy.find(',', pos), noProxy.size());
        std::string_view entry = noProxy.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t first = entry.find_first_not_of(" \t");
        if (first == entry.npos) {
            continue;
        }
        entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
        if (entry == "*") {
            return true;
        }
        if (entry.starts_with('.')) {
            entry.remove_prefix(1);
        }
        const std::string e = asciiLowered(entry);
        if (name == e || (name.size() > e.size() && name.ends_with("." + e))) {
            return true;
        }
    }
    return false;
}

bool resolvesToPrivateNetwork(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A name that does not resolve counts as reaching nothing; one private address among all
    // returned is enough for true.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
        return false;
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, ::freeaddrinfo);
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        char numeric[NI_MAXHOST];
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, numeric, sizeof numeric, nullptr, 0,
                          NI_NUMERICHOST) == 0 &&
            isPrivateNetworkAddress(numeric)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool systemProxyCarries(std::string_view host, bool secure) {
    const char* proxy =
        secure ? environment("https_proxy", "HTTPS_PROXY") : environment("http_proxy", nullptr);
    if (proxy == nullptr) {
        proxy = environment("all_proxy", "ALL_PROXY");
    }
    if (proxy == nullptr) {
        return false;
    }
    const char* noProxy = environment("no_proxy", "NO_PROXY");
    // Brackets are dropped so that a bare IPv6 entry in no_proxy can match the host.
    if (host.starts_with('[') && host.ends_with(']')) {
        host = host.substr(1, host.size() - 2);
    }
    return noProxy == nullptr || !bypassesProxy(host, noProxy);
}

bool reachesPrivateNetwork(const RelayOrigin& origin, const std::optional<Text>& proxyList) {
    if (isPrivateNetworkHost(origin.host)) {
        return true;
    }
    if (origin.host.starts_with('[')) {
        return false;  // an address, and not a private one
    }
    const ProxyChoice choice = chooseProxy(proxyList, origin.secure);
    const bool direct =
        choice.route == ProxyRoute::direct || (choice.route == ProxyRoute::systemSettings &&
                                               !systemProxyCarries(origin.host, origin.secure));
    // Resolved here and again by the transfer: a name that changes its
    // answer in between is not caught; the proxy case is never resolved here.
    return direct && resolvesToPrivateNetwork(origin.host);
}

}  // namespace kivo
