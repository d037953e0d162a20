// Cutting pieces out of texts: between two markers, after a header line's
// colon; and the marker callers write for a double quote.
#pragma once

#include <string_view>

#include "text/text.h"

namespace kivo {

// "#" and the GBK word for quote mark ("#\xd2\xfd\xba\xc5"): how a caller
// writes a double quote inside a marker or a pattern.
inline constexpr std::string_view quoteMarker = "#\xd2\xfd\xba\xc5";

// t with every quoteMarker replaced by one double quote character.
Text expandQuoteMarkers(std::string_view t);

// The text after the first left marker found from start on, up to the first
// right marker at or after its end; empty when either marker is missing or the
// two touch. A quoteMarker inside a marker stands for one double quote.
Text textBetween(std::string_view text, std::string_view left, std::string_view right,
                 int start = 0, bool ignoreCase = false);

// The text after the first colon of line, trimmed of blanks; empty without a
// colon.
Text headerValue(std::string_view line);

}  // namespace kivo
