// Taking an address apart the way the page request does.
// Quirks are deliberate: callers' addresses such as " http://host/" (leading
// blank) must keep resolving as they always have.
#pragma once

#include <optional>
#include <string_view>

#include "text/text.h"

namespace kivo {

// The lower-cased host of url. lastTwoLabels keeps only the last two labels
// of a host with more than one; keepPort keeps a ":port" suffix. Only an
// address that starts with "https://" counts as https; anything else is read
// as if "http://" stood in front of it when it does not already hold one.
// User information ("user:pw@", up to the last "@" before any "?" or "#") is
// not part of the host; a bracketed IPv6 literal ("[::1]") is one host, whole
// with its brackets, and lastTwoLabels leaves it (and its port) so.
Text urlHost(std::string_view url, bool lastTwoLabels = false, bool keepPort = false);

// The port after the host's last colon (0 when nothing numeric follows it;
// after "]:" for an IPv6 literal), else 443 when url starts with "https" in
// any case, else 80.
int urlPort(std::string_view url);

// From the first "/" after the host to the end of url, in url's own case,
// query and fragment included; "/" when there is none.
Text urlPath(std::string_view url);

// The user name and password written before the host, percent-escapes
// decoded; absent when the address names none.
struct UrlCredentials {
    Text user;
    Text password;
};
std::optional<UrlCredentials> urlCredentials(std::string_view url);

// url without its user information, so that credentials do not travel on in
// a Referer line.
Text urlWithoutCredentials(std::string_view url);

}  // namespace kivo
