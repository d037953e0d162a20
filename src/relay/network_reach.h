// Where the relay's requests go, to tell whether one would reach this
// machine or a private network: a host's own spelling says so, and a name
// that the program itself resolves (no proxy carries the request) says so by
// its addresses. A name a proxy resolves is the proxy's to judge.
#pragma once

#include <optional>
#include <string_view>

#include "relay/relay_names.h"
#include "text/text.h"

namespace kivo {

// True when the system's proxy settings (http_proxy, https_proxy,
// all_proxy and no_proxy, as libcurl reads them) send a request for host
// through a proxy.
bool systemProxyCarries(std::string_view host, bool secure);

// True when a request for origin, made with proxyList (as SessionOptions
// names it), would reach the loopback, link-local or a private network. A
// name is resolved only when the request would go directly; one that does
// not resolve reaches nothing.
bool reachesPrivateNetwork(const RelayOrigin& origin, const std::optional<Text>& proxyList);

}  // namespace kivo
