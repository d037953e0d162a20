/*
 * Decides whether a relay request goes through a proxy and which one. siteRoute asks chooseProxy
 * first, and reads the environment only when the list defers to the system's settings. It then
 * prefers the scheme's own variable, falls back to all_proxy, and drops the proxy when no_proxy
 * matches the host. bypassesProxy and comparable bring both host and entries to one form before
 * matching.
 */
#include "relay/proxy_route.h"

#include <cstdlib>
#include <string>

#include "http/proxy_list.h"
#include "text/ascii.h"

namespace kivo {
namespace {

// The lower-case name wins; the upper-case one is read only when the lower is unset or empty. An
// empty value counts as unset, so callers see either text or nullptr.
const char* environment(const char* lower, const char* upper) {
    const char* value = std::getenv(lower);
    if ((value == nullptr || *value == '\0') && upper != nullptr) {
        value = std::getenv(upper);
    }
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// A host as no_proxy compares it: lower case, without brackets or trailing dots.
std::string comparable(std::string_view host) {
    if (host.starts_with('[') && host.ends_with(']')) {
        host = host.substr(1, host.size() - 2);
    }
    while (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    return asciiLowered(host);
}

}  // namespace

bool bypassesProxy(std::string_view host, std::string_view noProxy) {
    const std::string name = comparable(host);
    std::size_t pos = 0;
    while (pos < noProxy.size()) {
        // find_first_of gives npos on the last entry; min clamps it to the end, so pos moves past
        // the end and the loop stops.
        const std::size_t end = std::min(noProxy.find_first_of(", \t", pos), noProxy.size());
        std::string_view entry = noProxy.substr(pos, end - pos);
        pos = end + 1;
        if (entry.empty()) {
            continue;
        }
        if (entry == "*") {
            return true;
        }
        while (entry.starts_with('.')) {
            entry.remove_prefix(1);
        }
        const std::string e = comparable(entry);
        // The dot keeps suffix matches to whole labels: entry "example.com" matches
        // "a.example.com" but not "badexample.com".
        if (!e.empty() && (name == e || (name.size() > e.size() && name.ends_with("." + e)))) {
            return true;
        }
    }
    return false;
}

SiteRoute siteRoute(const RelayOrigin& origin, const std::optional<Text>& proxyList) {
    const ProxyChoice choice = chooseProxy(proxyList, origin.secure);
    switch (choice.route) {
        case ProxyRoute::direct:
            return {};
        case ProxyRoute::server:
            return {choice.server};
        case ProxyRoute::systemSettings:
            break;
    }
    // For plain http only the lower-case http_proxy is read; no upper-case name is passed.
    const char* proxy = origin.secure ? environment("https_proxy", "HTTPS_PROXY")
                                      : environment("http_proxy", nullptr);
    if (proxy == nullptr) {
        proxy = environment("all_proxy", "ALL_PROXY");
    }
    const char* noProxy = environment("no_proxy", "NO_PROXY");
    if (proxy == nullptr || (noProxy != nullptr && bypassesProxy(origin.host, noProxy))) {
        return {};
    }
    return {Text(proxy)};
}

}  // namespace kivo
