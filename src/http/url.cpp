#include "http/url.h"

#include <vector>

namespace kivo {
namespace {

// How a caller writes a double quote inside a marker: "#" and the GBK word
// for quote mark.
constexpr std::string_view quoteEscape = "#\xd2\xfd\xba\xc5";

}  // namespace

Text textBetween(std::string_view text, std::string_view left, std::string_view right, int start,
                 bool ignoreCase) {
    const Text l = replaceSubtext(left, quoteEscape, "\"");
    const Text r = replaceSubtext(right, quoteEscape, "\"");
    int a = findText(text, l, start, ignoreCase);
    if (a == -1) {
        return {};
    }
    a += textLength(l);
    const int b = findText(text, r, a, ignoreCase);
    if (b == -1) {
        return {};
    }
    return midText(text, a, b - a);
}

Text headerValue(std::string_view line) {
    const int p = findText(line, ":");
    if (p == -1) {
        return {};
    }
    return trimBothEnds(rightText(line, textLength(line) - p));
}

Text urlHost(std::string_view url, bool lastTwoLabels, bool keepPort) {
    Text s = toLowerCase(url);
    if (rightText(s, 1) != "/") {
        s += "/";
    }
    if (leftText(s, 8) == "https://") {
        s = textBetween(s, "https://", "/");
    } else {
        if (findText(s, "http://") == -1) {
            s = "http://" + s;
        }
        s = textBetween(s, "http://", "/");
    }
    if (lastTwoLabels) {
        const std::vector<Text> labels = splitText(s, ".");
        if (labels.size() > 1) {
            s = labels[labels.size() - 2] + "." + labels.back();
        }
    }
    if (!keepPort) {
        const int p = findText(s, ":");
        if (p != -1) {
            s = leftText(s, p - 1);
        }
    }
    return s;
}

int urlPort(std::string_view url) {
    const Text h = urlHost(url, false, true);
    const int p = findTextReverse(h, ":");
    if (p == -1) {
        return leftText(toLowerCase(url), 5) == "https" ? 443 : 80;
    }
    return toInteger(rightText(h, textLength(h) - p));
}

Text urlPath(std::string_view url) {
    const Text h = urlHost(url);
    const int a = findText(url, h, 1, true);
    const int b = findText(url, "/", a, true);
    if (b == -1) {
        return "/";
    }
    return rightText(url, textLength(url) - b + 1);
}

}  // namespace kivo
