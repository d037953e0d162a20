#include "text/ascii.h"

namespace kivo {

std::string asciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = asciiToLower(c);
    }
    return out;
}

std::optional<int> parseAsciiDecimal(std::string_view text, int max) {
    if (text.empty()) {
        return std::nullopt;
    }
    long long value = 0;
    for (const char c : text) {
        if (!isAsciiDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        if (value > max) {
            return std::nullopt;
        }
    }
    return static_cast<int>(value);
}

}  // namespace kivo
