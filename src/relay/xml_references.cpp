/*
 * Decodes one XML reference, named or numeric, at the start of a text and appends its character as
 * UTF-8; the helpers check the code point against XML's character ranges and encode it.
 */
#include "relay/xml_references.h"

#include <optional>
#include <utility>

#include "text/ascii.h"

namespace kivo {
namespace {

bool isXmlChar(unsigned long c) {
    // Tab, line feed, carriage return, and the ranges that leave out the surrogates and U+FFFE and
    // U+FFFF.
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) ||
           (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
}

void appendUtf8(std::string& out, unsigned long c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Two bytes cover values up to 0x7ff: 0xe9 becomes 0xc3 0xa9.
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// The character of a numeric reference's digits ("60", "x3c"); nullopt
// for bad digits or a code point that is no XML character.
std::optional<unsigned long> numericReference(std::string_view digits) {
    const bool hex = digits.starts_with('x');
    digits.remove_prefix(hex ? 1 : 0);
    if (digits.empty()) {
        return std::nullopt;
    }
    unsigned long value = 0;
    for (const char c : digits) {
        const int digit = hex ? asciiHexValue(c) : (isAsciiDigit(c) ? c - '0' : -1);
        // Stopping once value passes 0x10ffff keeps the next multiply from overflowing; any such
        // value would be refused anyway.
        if (digit < 0 || value > 0x10ffff) {
            return std::nullopt;
        }
        value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
    }
    return isXmlChar(value) ? std::optional(value) : std::nullopt;
}

}  // namespace

std::size_t decodeXmlReference(std::string_view text, std::string& out) {
    constexpr std::size_t longest = 10;  // "&#x10FFFF;"
    // Only the first eleven bytes, the '&' plus the longest reference, are searched, so
    // "&#x10FFFF;" fits while a reference padded with leading zeros past that length answers 0.
    const std::size_t semicolon = text.substr(0, longest + 1).find(';');
    if (semicolon == text.npos) {
        return 0;
    }
    // name lies between the '&' and the ';': "&lt;b" gives "lt", appends '<' and answers 4.
    const std::string_view name = text.substr(1, semicolon - 1);
    static constexpr std::pair<std::string_view, char> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entity, c] : named) {
        // Named entities are case-sensitive, so "&LT;" is unknown and answers 0.
        if (name == entity) {
            out += c;
            return semicolon + 1;
        }
    }
    if (!name.starts_with('#')) {
        return 0;
    }
    const std::optional<unsigned long> c = numericReference(name.substr(1));
    if (!c) {
        return 0;
    }
    appendUtf8(out, *c);
    return semicolon + 1;
}

}  // namespace kivo
