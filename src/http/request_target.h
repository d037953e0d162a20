// The absolute address a client request goes to, from the connection's host
// and port and the request's path.
#pragma once

#include <optional>
#include <string_view>

#include "text/text.h"

namespace kivo {

// "http[s]://host[:port]path", or nothing when host is not a plain host name,
// IPv4 or bracketed IPv6 address (so "user@evil" or "a/b" cannot smuggle
// another target in) or port lies outside 0..65535. Port 0 and the scheme's
// default port are left out. Bytes that may not stand in a request line
// (controls, blanks, non-ASCII and a few delimiters) are percent-encoded in
// the path; a path that does not start with "/" gets one.
std::optional<Text> requestAddress(bool secure, std::string_view host, int port,
                                   std::string_view path);

}  // namespace kivo
