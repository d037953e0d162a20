// A slow reference model of the text operations, shared by text_test and the
// text fuzzer.
//
// Each operation is written exactly as its table describes it: walk the text
// one character at a time from where the scan starts and compare at every
// step. Quadratic, and obviously right; nothing here shares code with
// src/text, so a fault there cannot hide in both.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/text.h"

namespace kivo {

// Character width at byte i: a high byte (0x80 or above) pairs with the next byte of any value
// unless that byte is NUL or past the end. Any scan that steps with this function therefore sees
// boundaries relative to where it began.
inline size_t refCharSize(const std::string& t, size_t i) {
    const bool lead = static_cast<unsigned char>(t[i]) >= 0x80;
    const bool nextNonNul = i + 1 < t.size() && t[i + 1] != '\0';
    return lead && nextNonNul ? 2 : 1;
}

// Folds ASCII A-Z only, so high bytes such as 0xC1 never equal 0xE1 when case is ignored.
inline char refFold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Byte-wise comparison at i. It fails at once when s would run past the end, so a match must lie
// wholly inside t.
inline bool refMatchesAt(const std::string& t, size_t i, const std::string& s, bool ignoreCase) {
    if (i + s.size() > t.size()) {
        return false;
    }
    for (size_t k = 0; k < s.size(); ++k) {
        char a = t[i + k], b = s[k];
        if (ignoreCase ? refFold(a) != refFold(b) : a != b) {
            return false;
        }
    }
    return true;
}

// Returns a 1-based position, or -1. Candidates are only character boundaries counted from the
// start byte, so bytes that straddle two characters never match.
inline int refFindText(const std::string& t, const std::string& s, int start, bool ignoreCase) {
    // start 0, 1 or negative all mean the first byte; for example, start 4 makes the scan begin at
    // index 3.
    const size_t from = start <= 1 ? 0 : static_cast<size_t>(start - 1);
    if (from >= t.size()) {
        return -1;
    }
    // An empty s answers 1 whatever the start, but only after the range check, so a start past the
    // end still gives -1.
    if (s.empty()) {
        return 1;
    }
    // Example: "abcabc", "a", start 2 scans indices 1, 2, 3 and finds index 3, returning 4.
    for (size_t i = from; i < t.size(); i += refCharSize(t, i)) {
        if (refMatchesAt(t, i, s, ignoreCase)) {
            return static_cast<int>(i + 1);
        }
    }
    return -1;
}

// Scans forward from byte 0 and keeps the last hit. Because the step is one character, not
// s.size(), overlapping occurrences count: in "aaaa" with "aa", indices 0, 1 and 2 match, so the
// answer is 3.
inline int refFindTextReverse(const std::string& t, const std::string& s) {
    if (t.empty()) {
        return -1;
    }
    if (s.empty()) {
        return 1;
    }
    int last = -1;
    for (size_t i = 0; i < t.size(); i += refCharSize(t, i)) {
        if (refMatchesAt(t, i, s, false)) {
            last = static_cast<int>(i + 1);
        }
    }
    return last;
}

// exact false means case is ignored, matching the ignoreCase argument of refMatchesAt.
inline std::string refReplace(const std::string& t, const std::string& s, const std::string& r,
                              int start, std::optional<int> count, bool exact) {
    const size_t from = start <= 1 ? 0 : static_cast<size_t>(start - 1);
    // t comes back unchanged when there is nothing to scan or when count is zero or negative. An
    // absent count means unlimited, via INT_MAX.
    if (t.empty() || s.empty() || from >= t.size() || (count && *count <= 0)) {
        return t;
    }
    int left = count.value_or(INT_MAX);
    // The bytes before start are copied verbatim, even half of a two-byte character, and the scan
    // then pairs afresh from there.
    std::string out = t.substr(0, from);
    size_t i = from;
    while (i < t.size()) {
        if (left > 0 && refMatchesAt(t, i, s, !exact)) {
            out += r;
            // Skipping the whole match keeps occurrences from overlapping and leaves r unscanned.
            // The next character boundary is counted from just after the match.
            i += s.size();
            --left;
        } else {
            size_t n = refCharSize(t, i);
            out += t.substr(i, n);
            i += n;
        }
    }
    return out;
}

// No case folding. A match consumes d, so "a---b" with "--" gives "a" and "-b".
inline std::vector<Text> refSplit(const std::string& t, const std::string& d) {
    if (t.empty()) {
        return {};
    }
    if (d.empty()) {
        return {t};
    }
    std::vector<Text> pieces;
    std::string piece;
    size_t i = 0;
    while (i < t.size()) {
        if (refMatchesAt(t, i, d, false)) {
            pieces.push_back(piece);
            piece.clear();
            i += d.size();
        } else {
            size_t n = refCharSize(t, i);
            piece += t.substr(i, n);
            i += n;
        }
    }
    // Only a non-empty final piece is kept, so a trailing delimiter adds nothing, while "," alone
    // still yields one empty piece.
    if (!piece.empty()) {
        pieces.push_back(piece);
    }
    return pieces;
}

// Splits t into characters by the same widths the scans use, so trim, removal and case work on
// whole characters only.
inline std::vector<std::string> refChars(const std::string& t) {
    std::vector<std::string> chars;
    for (size_t i = 0; i < t.size(); i += refCharSize(t, i)) {
        chars.push_back(t.substr(i, refCharSize(t, i)));
    }
    return chars;
}

inline std::string refTrim(const std::string& t) {
    auto chars = refChars(t);
    // Only a whole character counts as blank: a space that is the trail byte of a pair is not one.
    auto blank = [](const std::string& c) { return c == " " || c == "\xA1\xA1"; };
    size_t a = 0, b = chars.size();
    while (a < b && blank(chars[a]))
        ++a;
    while (b > a && blank(chars[b - 1]))
        --b;
    std::string out;
    for (size_t k = a; k < b; ++k)
        out += chars[k];
    return out;
}

inline std::string refRemoveSpaces(const std::string& t) {
    std::string out;
    for (const auto& c : refChars(t)) {
        if (c != " " && c != "\xA1\xA1")
            out += c;
    }
    return out;
}

inline std::string refLower(const std::string& t) {
    std::string out;
    for (const auto& c : refChars(t)) {
        // Two-byte characters are copied as they are, so an ASCII letter used as a trail byte
        // keeps its case.
        out += c.size() == 1 ? std::string(1, refFold(c[0])) : c;
    }
    return out;
}

// toInteger read character by character: full-width forms become their ASCII
// counterparts, then white space, an optional sign and digits. The value is
// kept below 2^32 at every step, which is what wrapping at 32 bits means.
inline int refToInteger(const std::string& t) {
    std::vector<int> chars;  // ASCII code, or -1 for any other character
    for (const auto& c : refChars(t)) {
        const unsigned char a = static_cast<unsigned char>(c[0]);
        if (c.size() == 1) {
            chars.push_back(a);
            continue;
        }
        const unsigned char b = static_cast<unsigned char>(c[1]);
        // A3 with a trail from A1 to FE maps to trail minus 0x80; for example, A3 B1 becomes 0x31,
        // the digit 1.
        if (a == 0xA3 && b >= 0xA1 && b <= 0xFE) {
            chars.push_back(b - 0x80);
        } else if (a == 0xA1 && b == 0xA1) {
            chars.push_back(' ');
        } else {
            chars.push_back(-1);
        }
    }
    size_t i = 0;
    auto isSpace = [](int c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (i < chars.size() && isSpace(chars[i]))
        ++i;
    bool negative = false;
    if (i < chars.size() && (chars[i] == '+' || chars[i] == '-')) {
        negative = chars[i] == '-';
        ++i;
    }
    const int64_t modulus = int64_t{1} << 32;
    int64_t value = 0;
    for (; i < chars.size() && chars[i] >= '0' && chars[i] <= '9'; ++i) {
        value = (value * 10 + (chars[i] - '0')) % modulus;
    }
    if (negative) {
        // Negation is also taken modulo 2^32: "-4294967297" first reduces to 1, then becomes
        // 2^32-1.
        value = (modulus - value) % modulus;
    }
    // Values from 2^31 upward are shifted down by 2^32, so 2^31 becomes INT_MIN and 2^32-1 becomes
    // -1.
    return static_cast<int>(value >= modulus / 2 ? value - modulus : value);
}

// The cuts, byte by byte: keep byte k (1-based) when it lies in the range.
inline std::string refBytesInRange(const std::string& t, int64_t first, int64_t last) {
    std::string out;
    // Bounds are int64_t, so ranges built from INT_MIN or INT_MAX by refRight and refMid cannot
    // overflow.
    for (int64_t k = 1; k <= static_cast<int64_t>(t.size()); ++k) {
        if (k >= first && k <= last) {
            out += t[static_cast<size_t>(k - 1)];
        }
    }
    return out;
}

inline std::string refLeft(const std::string& t, int n) {
    return refBytesInRange(t, 1, n);
}

// A non-positive n is handled before the range is built. For n above the size, the first bound
// drops below 1 and every byte is kept.
inline std::string refRight(const std::string& t, int n) {
    const int64_t size = static_cast<int64_t>(t.size());
    return n <= 0 ? std::string() : refBytesInRange(t, size - n + 1, size);
}

inline std::string refMid(const std::string& t, int start, int n) {
    if (start < 1 || n <= 0) {
        return {};
    }
    // Example: mid of "abcdef" from 5 for 10 keeps bytes 5 to 14, which clips to "ef".
    return refBytesInRange(t, start, int64_t{start} + n - 1);
}

}  // namespace kivo
