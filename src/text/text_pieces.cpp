/*
 * Cuts pieces out of texts using findText's 1-based positions, and turns quoteMarker into a double
 * quote before the markers are searched.
 */
#include "text/text_pieces.h"

namespace kivo {

Text expandQuoteMarkers(std::string_view t) {
    return replaceSubtext(t, quoteMarker, "\"");
}

Text textBetween(std::string_view text, std::string_view left, std::string_view right, int start,
                 bool ignoreCase) {
    const Text l = expandQuoteMarkers(left);
    const Text r = expandQuoteMarkers(right);
    int a = findText(text, l, start, ignoreCase);
    if (a == -1) {
        return {};
    }
    a += textLength(l);
    const int b = findText(text, r, a, ignoreCase);
    if (b == -1) {
        return {};
    }
    // "x[ab]y" with "[" and "]" gives a = 3 and b = 5, so the result is midText(3, 2) = "ab".
    return midText(text, a, b - a);
}

Text headerValue(std::string_view line) {
    const int p = findText(line, ":");
    if (p == -1) {
        return {};
    }
    return trimBothEnds(rightText(line, textLength(line) - p));
}

}  // namespace kivo
