// Cutting texts and taking an address apart the way the page request does.
// Quirks are deliberate: callers' addresses such as " http://host/" (leading
// blank) must keep resolving as they always have.
#pragma once

#include <optional>
#include <string_view>

#include "text/text.h"

namespace kivo {

// The text after the first left marker found from start on, up to the first
// right marker at or after its end; empty when either marker is missing or the
// two touch. "#\xd2\xfd\xba\xc5" ("#" + the GBK word for quote mark) inside a
// marker stands for one double quote character.
Text textBetween(std::string_view text, std::string_view left, std::string_view right,
                 int start = 0, bool ignoreCase = false);

// The text after the first colon of line, trimmed of blanks; empty without a
// colon.
Text headerValue(std::string_view line);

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
