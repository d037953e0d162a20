// The caller's header text as the entries of libcurl's request header list,
// arranged so that every line reaches the server as written and in order.
//
// libcurl sends an entry as it stands ("entry\r\n") only when its first colon
// follows a name and something other than blanks comes after that colon on
// the same line (libcurl 7 looked past the line's end, libcurl 8 does not).
// To other entries it gives meanings of its own: "Name:" removes a header,
// "Name;" sends "Name:", an entry without a colon is dropped, and libcurl 8
// sends a Connection entry's value behind all the others. Lines of that kind
// therefore ride inside the entry before them, joined by "\r\n", which
// libcurl sends whole. Toolkit-free and curl-free, so it can be tested and
// fuzzed on its own.
#pragma once

#include <string_view>
#include <vector>

#include "text/text.h"

namespace kivo {

struct HeaderListPlan {
    // The entries for the header list: the caller's lines, some of them
    // joined, then entries that keep libcurl from adding lines of its own.
    std::vector<Text> entries;
    // Why the text cannot be sent as written (such as a first line that
    // starts with a colon); empty when it can.
    Text problem;
};

// The header text ends at its first zero byte, as every text does. Every CR
// and LF ends a line; empty lines and lines of blanks alone are left out (the
// one would end the request head, the other continue the line before it).
// Lines before the first that can lead an entry have none to ride in: an
// empty "Name:" goes as "Name;", a Connection line alone, and any other
// makes the text one that cannot be sent (problem set, no entries).
// libcurl's own Accept, Accept-Encoding, Expect and Content-Type lines are
// suppressed unless the caller writes one; its User-Agent, Host,
// Authorization, Referer, Content-Length, Transfer-Encoding and TE lines give
// way to a caller's line of that name wherever it stands.
HeaderListPlan planHeaderList(std::string_view headerText);

// Whether libcurl sends entry as it stands.
bool sentAsWritten(std::string_view entry);

}  // namespace kivo
