// ASCII character tests and case folding that no locale changes: a GBK byte,
// or any other unit outside ASCII, is never a letter, digit or blank. The
// tests take any character type; a negative char (a GBK byte) converts to a
// char32_t far above ASCII and so tests false.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

constexpr bool isAsciiDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
constexpr bool isAsciiUpper(char32_t c) {
    return c >= U'A' && c <= U'Z';
}
constexpr bool isAsciiLower(char32_t c) {
    return c >= U'a' && c <= U'z';
}
constexpr bool isAsciiAlpha(char32_t c) {
    return isAsciiUpper(c) || isAsciiLower(c);
}
// The value of a hexadecimal digit in either case; -1 for any other unit.
constexpr int asciiHexValue(char32_t c) {
    if (isAsciiDigit(c)) {
        return static_cast<int>(c - U'0');
    }
    if (c >= U'a' && c <= U'f') {
        return static_cast<int>(c - U'a') + 10;
    }
    if (c >= U'A' && c <= U'F') {
        return static_cast<int>(c - U'A') + 10;
    }
    return -1;
}
constexpr bool isAsciiHexDigit(char32_t c) {
    return asciiHexValue(c) >= 0;
}
// Space or tab.
constexpr bool isAsciiBlank(char32_t c) {
    return c == U' ' || c == U'\t';
}
// Space, tab, LF, VT, FF or CR.
constexpr bool isAsciiSpace(char32_t c) {
    return c == U' ' || (c >= U'\t' && c <= U'\r');
}

template <class Char>
constexpr Char asciiToLower(Char c) {
    return isAsciiUpper(c) ? static_cast<Char>(c + ('a' - 'A')) : c;
}

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiToLower(a[i]) != asciiToLower(b[i])) {
            return false;
        }
    }
    return true;
}

constexpr bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// text without its leading and trailing spaces and tabs.
constexpr std::string_view trimAsciiBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// text as a decimal number no larger than max: ASCII digits only, no sign
// or blank; nullopt for anything else.
std::optional<int> parseAsciiDecimal(std::string_view text, int max);
std::optional<long long> parseAsciiDecimal(std::string_view text, long long max);

// text with every ASCII capital made small; other bytes as they are.
std::string asciiLowered(std::string_view text);

}  // namespace kivo
