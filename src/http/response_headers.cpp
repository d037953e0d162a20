#include "http/response_headers.h"

#include "text/text_pieces.h"

namespace kivo {

namespace {
constexpr std::string_view setCookieName = "Set-Cookie:";
}  // namespace

Text setCookieEntry(std::string_view line) {
    Text cookie = trimBothEnds(textBetween(line, setCookieName, ";"));
    if (!cookie.empty()) {
        return cookie;
    }
    // A cookie that ends the line (no attributes) is still a cookie.
    const int p = findText(line, setCookieName);
    if (p == -1) {
        return {};
    }
    const int valueStart = p + textLength(setCookieName);
    if (findText(line, ";", valueStart) != -1) {
        return {};
    }
    return trimBothEnds(midText(line, valueStart, textLength(line)));
}

ResponseHeaderFacts examineResponseHeaders(std::string_view rawHeaders) {
    ResponseHeaderFacts facts;
    for (const Text& line : splitText(rawHeaders, "\r\n")) {
        if (findText(line, "Location:") != -1) {
            facts.location = headerValue(line);
        }
        if (findText(line, "Set-Cookie") != -1) {
            const Text cookie = setCookieEntry(line);
            // An empty cookie would leave a stray ";" in the merged text.
            if (!cookie.empty()) {
                facts.cookies += cookie + "; ";
            }
        }
    }
    facts.cookies = leftText(facts.cookies, textLength(facts.cookies) - 2);
    return facts;
}

}  // namespace kivo
