// Which way a request goes given the proxy list its client was opened with.
#pragma once

#include <optional>
#include <string_view>

#include "text/text.h"

namespace kivo {

enum class ProxyRoute {
    direct,          // no proxy, proxy environment ignored
    systemSettings,  // http_proxy / https_proxy / no_proxy decide
    server,          // through the named proxy server
};

struct ProxyChoice {
    ProxyRoute route = ProxyRoute::direct;
    Text server;  // for ProxyRoute::server: "host:port" or "scheme://host:port"
};

// list absent: direct. A list that names no server at all (as "http=" does):
// the system settings. Otherwise the server named for the address's scheme
// ("http=" / "https=" entries, else a bare entry), and direct when none is.
ProxyChoice chooseProxy(const std::optional<Text>& list, bool secure);

}  // namespace kivo
