// Byte-string text operations over GBK texts.
//
// A Text is a GBK byte string; an empty text and an absent text are the same
// value. Positions are 1-based byte positions and a search that finds nothing
// answers -1. The character-aware operations (findText, findTextReverse,
// replaceSubtext, splitText, trimBothEnds, removeAllSpaces, toLowerCase) take a
// byte of 0x80 or above that is followed by a non-NUL byte as the first byte of
// a two-byte character and step over both bytes together, so an occurrence is
// only recognised at a character boundary counted from where the scan starts.
// Ignoring case folds ASCII A-Z/a-z only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// GBK bytes; nothing after a NUL byte carries meaning.
using Text = std::string;
// Raw bytes, zero bytes included (request and response bodies).
using Bytes = std::vector<unsigned char>;

// Number of bytes of t.
int textLength(std::string_view t);
// The first min(n, length) bytes; n <= 0 gives the empty text.
Text leftText(std::string_view t, int n);
// The last min(n, length) bytes; n <= 0 gives the empty text.
Text rightText(std::string_view t, int n);
// n bytes from the 1-based start, cut at the end of t; start < 1,
// start > length or n <= 0 give the empty text.
Text midText(std::string_view t, int start, int n);

// Position of the first occurrence of s lying wholly inside t. start <= 1
// searches all of t, start > length answers -1. An empty s answers 1 when the
// searched part of t is non-empty, else -1.
int findText(std::string_view t, std::string_view s, int start = 0, bool ignoreCase = false);
// Position of the last occurrence of s; overlapping occurrences count. An
// empty s answers 1 for a non-empty t.
int findTextReverse(std::string_view t, std::string_view s);

// ASCII A-Z become a-z; two-byte characters and other bytes stay.
Text toLowerCase(std::string_view t);
// Full-width ASCII forms (A3 A1..A3 FE) and the full-width blank (A1 A1) are
// read as their ASCII counterparts; then leading white space, one optional
// sign and decimal digits up to the first other character. No digits give 0;
// the value wraps at 32 bits.
int toInteger(std::string_view t);
// The integer in decimal, "-" before a negative value.
Text numberToText(int n);

// The bytes before the first zero byte, or all of them. Reached by tests and
// fuzzers only.
Text bytesToText(const Bytes& b);
// The bytes of t.
Bytes textToBytes(std::string_view t);

// t without its leading and trailing run of blanks (ASCII 0x20 or the
// full-width blank A1 A1); tab, CR, LF and everything else stay.
Text trimBothEnds(std::string_view t);
// t without any ASCII or full-width blank.
Text removeAllSpaces(std::string_view t);

// Replaces each occurrence of s by r, scanning left to right from the 1-based
// start one character at a time; replacements never overlap and r is never
// rescanned; the scan starts afresh right after each occurrence. start <= 1
// scans all of t. count caps the number of replacements (nullopt: no limit);
// exact false ignores case. An empty t or s, a start beyond the end or a count
// of 0 (or below) leave t unchanged.
Text replaceSubtext(std::string_view t, std::string_view s, std::string_view r, int start = 1,
                    std::optional<int> count = std::nullopt, bool exact = true);

// The pieces of t between occurrences of d (exact, character-aware; the scan
// starts afresh right after each delimiter). Pieces before and between
// delimiters are kept even when empty, the piece after the last delimiter only
// when non-empty. An empty t gives no pieces; an empty d gives t as the only
// piece.
std::vector<Text> splitText(std::string_view t, std::string_view d);

// The routines from here on are reached by tests only.

// n ASCII blanks; n < 1 gives the empty text.
Text blankText(int n);
// n zero bytes; n <= 0 gives the empty byte string.
Bytes zeroBytes(int n);
// The first max(0, min(n, length)) bytes.
Bytes leftBytes(const Bytes& b, int n);
// The number of bytes.
int bytesLength(const Bytes& b);

}  // namespace kivo
