/*
 * Byte-level and character-aware helpers over GBK texts. Slicing and conversion count plain bytes,
 * while trimming, blank removal and lower-casing walk the text with charSize, so a two-byte
 * character is kept or skipped whole. Positions passed as ints are 1-based and clamped, and
 * out-of-range arguments give an empty result rather than failing.
 */
#include "text/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/ascii.h"
#include "text/text_walk.h"

namespace kivo {
namespace {

using text_walk::Byte;
using text_walk::charSize;

// The characters of t that keep(character) accepts.
template <class Keep>
Text filterChars(std::string_view t, Keep keep) {
    // Reserving the input size is enough, since only whole characters are dropped and nothing is
    // added.
    Text out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size();) {
        size_t n = charSize(t, i);
        if (keep(t.substr(i, n))) {
            out.append(t.data() + i, n);
        }
        i += n;
    }
    return out;
}

// A blank is a whole character, so the trail byte of a two-byte character never counts as a blank,
// even when it is 0x20.
bool isBlankChar(std::string_view ch) {
    return ch == " " || ch == "\xA1\xA1";
}

}  // namespace

int textLength(std::string_view t) {
    return static_cast<int>(t.size());
}

Text leftText(std::string_view t, int n) {
    if (n <= 0) {
        return {};
    }
    return Text(t.substr(0, static_cast<size_t>(n)));
}

Text rightText(std::string_view t, int n) {
    if (n <= 0) {
        return {};
    }
    // Clamping k keeps the start from going below zero: "abcdef" with n = 2 starts at 4 and gives
    // "ef", and with n = 9 it gives the whole text.
    size_t k = std::min(t.size(), static_cast<size_t>(n));
    return Text(t.substr(t.size() - k));
}

Text midText(std::string_view t, int start, int n) {
    if (start < 1 || n <= 0 || static_cast<size_t>(start) > t.size()) {
        return {};
    }
    // substr cuts n at the end of t: "abcdef" with start 5 and n = 9 gives "ef".
    return Text(t.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(n)));
}

Text toLowerCase(std::string_view t) {
    Text out(t);
    for (size_t i = 0; i < out.size();) {
        // charSize reads the original t, so the trail byte of a two-byte character is never
        // folded, even when it lies in A-Z.
        size_t n = charSize(t, i);
        if (n == 1) {
            out[i] = static_cast<char>(asciiToLower(static_cast<Byte>(out[i])));
        }
        i += n;
    }
    return out;
}

int toInteger(std::string_view t) {
    // The characters of t as ASCII bytes after reading full-width forms; any
    // other two-byte character reads as 0x100, which is nothing toInteger accepts.
    size_t i = 0;
    auto next = [&]() -> unsigned {
        if (i >= t.size()) {
            return 0x100;
        }
        size_t n = charSize(t, i);
        Byte a = static_cast<Byte>(t[i]);
        i += n;
        if (n == 1) {
            return a;
        }
        Byte b = static_cast<Byte>(t[i - 1]);
        // A full-width form maps by taking 0x80 off its trail byte: A3 B1 reads as 0x31, the digit
        // 1.
        if (a == 0xA3 && b >= 0xA1 && b <= 0xFE) {
            return b - 0x80u;
        }
        if (a == 0xA1 && b == 0xA1) {
            return ' ';
        }
        return 0x100;
    };
    unsigned c = next();
    while (isAsciiSpace(c)) {
        c = next();
    }
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = next();
    }
    // Unsigned arithmetic wraps at 32 bits without undefined behaviour.
    uint32_t value = 0;
    while (isAsciiDigit(c)) {
        value = value * 10u + (c - '0');
        c = next();
    }
    if (negative) {
        // Negation also wraps: "-5" builds 5, and 0 - 5 is 4294967291, which converts to -5.
        value = 0u - value;
    }
    return static_cast<int>(value);  // modular since C++20
}

Text numberToText(int n) {
    return std::to_string(n);
}

Text bytesToText(const Bytes& b) {
    // memchr and a raw copy: bodies run to many megabytes.
    const auto* data = reinterpret_cast<const char*>(b.data());
    // The text ends at the first zero byte, so {'a', 0, 'b'} gives "a". memchr is skipped for an
    // empty vector, whose data pointer may be null.
    const void* zero = b.empty() ? nullptr : std::memchr(data, 0, b.size());
    return Text(data, zero ? static_cast<const char*>(zero) - data : b.size());
}

Bytes textToBytes(std::string_view t) {
    const auto* data = reinterpret_cast<const unsigned char*>(t.data());
    return Bytes(data, data + t.size());
}

Text trimBothEnds(std::string_view t) {
    size_t first = t.size();  // start of the first non-blank character
    size_t end = 0;           // end of the last non-blank character
    for (size_t i = 0; i < t.size();) {
        size_t n = charSize(t, i);
        if (!isBlankChar(t.substr(i, n))) {
            first = std::min(first, i);
            end = i + n;
        }
        i += n;
    }
    // When every character is blank, first stays at size and end at 0, so the result is empty. " a
    // " gives first 1 and end 2, so the result is "a".
    return first >= end ? Text() : Text(t.substr(first, end - first));
}

Text removeAllSpaces(std::string_view t) {
    return filterChars(t, [](std::string_view ch) { return !isBlankChar(ch); });
}

Text blankText(int n) {
    return n < 1 ? Text() : Text(static_cast<size_t>(n), ' ');
}

Bytes zeroBytes(int n) {
    return n <= 0 ? Bytes() : Bytes(static_cast<size_t>(n), 0);
}

Bytes leftBytes(const Bytes& b, int n) {
    size_t k = n <= 0 ? 0 : std::min(b.size(), static_cast<size_t>(n));
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(k));
}

int bytesLength(const Bytes& b) {
    return static_cast<int>(b.size());
}

}  // namespace kivo
