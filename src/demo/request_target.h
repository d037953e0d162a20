// Where a request to the demo site is aimed. The site is reached both
// directly (origin-form target, host in the Host header) and as an HTTP proxy
// (absolute-form target "http://host[:port]/path").
#pragma once

#include <string>
#include <string_view>

namespace kivo {

struct RequestTarget {
    std::string host;  // lower case, without port
    std::string path;  // starts with '/', no query
};

// target: the request path as the server decoded it (query removed);
// hostHeader: the Host header value, used for an origin-form target.
RequestTarget resolveRequestTarget(std::string_view target, std::string_view hostHeader);

// True for the names under which the demo site is addressed directly; it
// answers for both hosts under them.
bool isLoopbackHost(std::string_view host);

}  // namespace kivo
