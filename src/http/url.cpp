#include "http/url.h"

#include <algorithm>
#include <vector>

#include "text/ascii.h"
#include "text/text_pieces.h"

namespace kivo {
namespace {

// Scheme and markers match in any case.
constexpr bool ignoreCase = true;

// The authority of url in its own case: what urlHost reads before it
// lower-cases, user information and port included; and its 1-based position
// in url (1 when the scheme was only assumed).
struct Authority {
    Text text;
    int start = 1;
};

Authority authorityOf(std::string_view url) {
    Text s(url);
    if (rightText(s, 1) != "/") {
        s += "/";
    }
    if (toLowerCase(leftText(s, 8)) == "https://") {
        return {textBetween(s, "https://", "/", 0, ignoreCase), 9};
    }
    const int scheme = findText(s, "http://", 0, ignoreCase);
    if (scheme == -1) {
        return {textBetween("http://" + s, "http://", "/", 0, ignoreCase), 1};
    }
    return {textBetween(s, "http://", "/", 0, ignoreCase), scheme + 7};
}

// Length of the user information with its closing "@": everything up to the
// last "@" before any "?" or "#"; 0 when there is none.
int userInfoLength(std::string_view authority) {
    int end = textLength(authority);
    for (std::string_view mark : {"?", "#"}) {
        const int p = findText(authority, mark);
        if (p != -1) {
            end = std::min(end, p - 1);
        }
    }
    const int at = findTextReverse(leftText(authority, end), "@");
    return at == -1 ? 0 : at;
}

// Length of a bracketed IPv6 literal at the start of host, brackets included;
// 0 when host does not start with one. Colons inside it separate no port.
int literalLength(std::string_view host) {
    if (leftText(host, 1) != "[") {
        return 0;
    }
    const int close = findText(host, "]");
    return close == -1 ? 0 : close;
}

// %XX escapes decoded; a "%" without two hex digits stays as written.
Text percentDecoded(std::string_view s) {
    Text out;
    for (size_t i = 0; i < s.size(); ++i) {
        const int high = s[i] == '%' && i + 2 < s.size() ? asciiHexValue(s[i + 1]) : -1;
        const int low = high >= 0 ? asciiHexValue(s[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

Text urlHost(std::string_view url, bool lastTwoLabels, bool keepPort) {
    Text s = toLowerCase(authorityOf(url).text);
    s = rightText(s, textLength(s) - userInfoLength(s));
    const int literal = literalLength(s);
    // An address followed by nothing but a port has no labels to cut.
    const bool wholeLiteral = literal > 0 && (textLength(s) == literal || s[literal] == ':');
    if (lastTwoLabels && !wholeLiteral) {
        const std::vector<Text> labels = splitText(s, ".");
        if (labels.size() > 1) {
            s = labels[labels.size() - 2] + "." + labels.back();
        }
    }
    if (!keepPort) {
        // Labels may have been cut off in front: look for the literal afresh.
        const int p = findText(s, ":", literalLength(s) + 1);
        if (p != -1) {
            s = leftText(s, p - 1);
        }
    }
    return s;
}

int urlPort(std::string_view url) {
    const Text h = urlHost(url, /*lastTwoLabels=*/false, /*keepPort=*/true);
    const int p = findTextReverse(h, ":");
    if (p == -1 || p <= literalLength(h)) {
        return leftText(toLowerCase(url), 5) == "https" ? 443 : 80;
    }
    return toInteger(rightText(h, textLength(h) - p));
}

Text urlPath(std::string_view url) {
    const Authority authority = authorityOf(url);
    const int userInfo = userInfoLength(authority.text);
    // After user information the host stands right after its "@"; without
    // it the host is looked for from the start, as it always was.
    const int a =
        userInfo > 0 ? authority.start + userInfo : findText(url, urlHost(url), 1, ignoreCase);
    const int b = findText(url, "/", a, ignoreCase);
    if (b == -1) {
        return "/";
    }
    return rightText(url, textLength(url) - b + 1);
}

std::optional<UrlCredentials> urlCredentials(std::string_view url) {
    const Text authority = authorityOf(url).text;
    const int length = userInfoLength(authority);
    if (length == 0) {
        return std::nullopt;
    }
    const Text info = leftText(authority, length - 1);
    const int colon = findText(info, ":");
    if (colon == -1) {
        return UrlCredentials{percentDecoded(info), {}};
    }
    return UrlCredentials{percentDecoded(leftText(info, colon - 1)),
                          percentDecoded(rightText(info, textLength(info) - colon))};
}

Text urlWithoutCredentials(std::string_view url) {
    const Authority authority = authorityOf(url);
    const int length = userInfoLength(authority.text);
    if (length == 0) {
        return Text(url);
    }
    return leftText(url, authority.start - 1) +
           rightText(url, textLength(url) - (authority.start - 1) - length);
}

}  // namespace kivo
