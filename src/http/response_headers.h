// Reading the cookies and the redirect target out of a response header block.
#pragma once

#include <optional>
#include <string_view>

#include "text/text.h"

namespace kivo {

struct ResponseHeaderFacts {
    // The value of the last line holding "Location:" anywhere (so a
    // Content-Location line counts); absent when there is none.
    std::optional<Text> location;
    // The cookies of the "Set-Cookie:" lines, in order, joined by "; ".
    Text cookies;
};

// Examines the lines of rawHeaders; header names match in their exact case.
ResponseHeaderFacts examineResponseHeaders(std::string_view rawHeaders);

// The cookie a header line sets: the trimmed text after "Set-Cookie:" up to
// the first ";" after it, or to the end of the line when no ";" follows;
// empty for a line without "Set-Cookie:".
Text setCookieEntry(std::string_view line);

}  // namespace kivo
