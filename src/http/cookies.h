// The cookie text callers carry between requests: "name=value" entries
// separated by ";" (blanks after the semicolons allowed).
#pragma once

#include <string_view>
#include <vector>

#include "text/text.h"

namespace kivo {

// Merges newCookies into cookies and answers the result, which is also left in
// cookies: the new entries first, in their order, then the old entries whose
// name no earlier entry carries, joined by "; ". Entries ending in "=deleted"
// are dropped. Both texts lose every blank in place, so newCookies comes back
// with ";" alone between its entries.
Text mergeCookies(Text& cookies, Text& newCookies);

// The trimmed text before the first "=" of entry, or all of it trimmed.
Text cookieName(std::string_view entry);

// Whether some entry of list has exactly that cookieName.
bool hasCookieName(const std::vector<Text>& list, std::string_view name);

}  // namespace kivo
