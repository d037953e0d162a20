// Which way a request of the relay goes: through a proxy or directly. The
// decision is made here once and handed to the HTTP client explicitly (a
// proxy list naming the one server, or none), so that the client never
// reads the proxy settings itself and cannot disagree with the relay's
// rules about who resolves a name: the proxy, or this program (whose
// connections are then judged by their addresses).
#pragma once

#include <optional>

#include "relay/relay_names.h"
#include "text/text.h"

namespace kivo {

struct SiteRoute {
    // The proxy server ("host:port" or "scheme://host:port"); nullopt: direct.
    std::optional<Text> proxy;
};

// The route of a request for origin under proxyList (as SessionOptions names
// it; a list that names no server means the system's settings: http_proxy,
// https_proxy, all_proxy and no_proxy, in either case).
SiteRoute siteRoute(const RelayOrigin& origin, const std::optional<Text>& proxyList);

// no_proxy's verdict for host: "*", or entries separated by commas or
// blanks, each a name that matches itself and its sub-names (a leading dot
// and trailing dots are the same as none) or an address that matches itself.
bool bypassesProxy(std::string_view host, std::string_view noProxy);

}  // namespace kivo
