/*
 * Lowers a whole string and parses a bounded unsigned decimal, independent of locale.
 */
#include "text/ascii.h"

namespace kivo {

std::string asciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = asciiToLower(c);
    }
    return out;
}

std::optional<long long> parseAsciiDecimal(std::string_view text, long long max) {
    if (text.empty()) {
        return std::nullopt;
    }
    long long value = 0;
    for (const char c : text) {
        // Checked before it grows, so that no value overflows on the way.
        if (!isAsciiDigit(c) || value > (max - (c - '0')) / 10) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<int> parseAsciiDecimal(std::string_view text, int max) {
    const std::optional<long long> value = parseAsciiDecimal(text, static_cast<long long>(max));
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

}  // namespace kivo
