// The request side of the header text: which agent a request announces and
// the default lines every request carries.
#pragma once

#include <string_view>

#include "text/text.h"

namespace kivo {

// Announced when the caller's header text names no agent. Sites sniff for an
// old desktop browser; changing it changes the pages they send.
extern const std::string_view defaultAgent;

// The agent for a request with these header lines: the default when no
// "User-Agent:" appears in any case; else the trimmed value of the exact-case
// "User-Agent:" line when a "\r\n" ends it; else the text after the first
// colon of the whole header text, trimmed.
Text requestAgent(std::string_view headers);

// Appends, in order, the Referer (url exactly as passed, less any user name
// and password written in it), Accept,
// Accept-Language and Content-Type lines that headers do not already hold
// anywhere (exact-case search), then one Cookie line when cookies is not
// empty, whether or not headers already carry one.
void completeHeaders(Text& headers, std::string_view url, std::string_view cookies);

}  // namespace kivo
