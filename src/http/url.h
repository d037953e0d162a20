// Cutting texts and taking an address apart the way the page request does.
// Quirks are deliberate: callers' addresses such as " http://host/" (leading
// blank) must keep resolving as they always have.
#pragma once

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
Text urlHost(std::string_view url, bool lastTwoLabels = false, bool keepPort = false);

// The port after the host's last colon (0 when nothing numeric follows it),
// else 443 when url starts with "https" in any case, else 80.
int urlPort(std::string_view url);

// From the first "/" after the host to the end of url, in url's own case,
// query and fragment included; "/" when there is none.
Text urlPath(std::string_view url);

}  // namespace kivo
