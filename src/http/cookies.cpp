#include "http/cookies.h"

namespace kivo {

Text mergeCookies(Text& cookies, Text& newCookies) {
    cookies = removeAllSpaces(cookies);
    newCookies = removeAllSpaces(newCookies);
    const std::vector<Text> old = splitText(cookies, ";");
    std::vector<Text> merged = splitText(newCookies, ";");
    // Checked against the growing list, so only the first of several old
    // entries with one name survives; duplicates among the new ones all stay.
    for (const Text& entry : old) {
        if (!hasCookieName(merged, cookieName(entry))) {
            merged.push_back(entry);
        }
    }
    Text out;
    for (const Text& entry : merged) {
        if (rightText(entry, 8) != "=deleted") {
            out += entry + "; ";
        }
    }
    cookies = leftText(out, textLength(out) - 2);
    return cookies;
}

Text cookieName(std::string_view entry) {
    const int p = findText(entry, "=");
    if (p == -1) {
        return trimBothEnds(entry);
    }
    return trimBothEnds(leftText(entry, p - 1));
}

bool hasCookieName(const std::vector<Text>& list, std::string_view name) {
    for (const Text& entry : list) {
        if (cookieName(entry) == name) {
            return true;
        }
    }
    return false;
}

}  // namespace kivo
