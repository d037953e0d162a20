// Tests of the text operations: one table row per rule of the operation table,
// then a reference model of the character-aware scan run on random GBK-like
// texts.
#include "text/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "text_reference.h"

namespace kivo {
namespace {

using namespace std::string_literals;  // "..."s keeps embedded NUL bytes

// "\xB0\xA1" is the two-byte character 啊; "\xA1\xA1" the full-width blank.
const std::string kAh = "\xB0\xA1";
const std::string kWideBlank = "\xA1\xA1";

// ---------------------------------------------------------------- lengths and cuts

TEST(TextLength, CountsBytes) {
    EXPECT_EQ(textLength(""), 0);
    EXPECT_EQ(textLength("abc"), 3);
    // Length is in bytes, not characters: one two-byte character plus "a" gives 3.
    EXPECT_EQ(textLength(kAh + "a"), 3);
}

// One row checks both leftText and rightText with the same n, so each rule is stated once for both
// ends.
struct CutRow {
    const char* rule;
    std::string t;
    int n;
    std::string left, right;
};

TEST(LeftRightText, Table) {
    const CutRow rows[] = {
        {"n inside", "abcdef", 2, "ab", "ef"},
        {"n equal to length", "abc", 3, "abc", "abc"},
        {"n beyond length gives all", "abc", 10, "abc", "abc"},
        {"n zero gives empty", "abc", 0, "", ""},
        {"n negative gives empty", "abc", -5, "", ""},
        {"INT_MIN gives empty", "abc", INT_MIN, "", ""},
        {"INT_MAX gives all", "abc", INT_MAX, "abc", "abc"},
        {"empty text", "", 3, "", ""},
        {"raw bytes: may cut a two-byte character", kAh + kAh, 3, kAh + "\xB0", "\xA1" + kAh},
    };
    // The raw-bytes row splits B0 A1 B0 A1 at three bytes: the left cut ends on a lone lead byte
    // and the right cut starts with a lone trail byte.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(leftText(row.t, row.n), row.left);
        EXPECT_EQ(rightText(row.t, row.n), row.right);
    }
}

// start counts bytes from 1. start zero or negative, or n zero or negative, gives empty, and a cut
// running past the end is clipped.
TEST(MidText, Table) {
    struct Row {
        const char* rule;
        std::string t;
        int start, n;
        std::string expected;
    };
    const Row rows[] = {
        {"middle", "abcdef", 2, 3, "bcd"},
        {"from the first byte", "abcdef", 1, 2, "ab"},
        {"cut at the end", "abcdef", 5, 10, "ef"},
        {"last byte", "abcdef", 6, 1, "f"},
        {"start beyond the end", "abcdef", 7, 1, ""},
        {"start zero", "abcdef", 0, 3, ""},
        {"start negative", "abcdef", -1, 3, ""},
        {"n zero", "abcdef", 2, 0, ""},
        {"n negative", "abcdef", 2, -1, ""},
        {"huge n", "abcdef", 3, INT_MAX, "cdef"},
        {"huge start", "abcdef", INT_MAX, 1, ""},
        {"empty text", "", 1, 1, ""},
        {"raw bytes", "a" + kAh, 3, 1, "\xA1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        // In the raw-bytes row, byte 3 of "a" followed by a two-byte character is the trail byte
        // A1 alone.
        EXPECT_EQ(midText(row.t, row.start, row.n), row.expected);
    }
}

// ---------------------------------------------------------------- findText

struct FindRow {
    const char* rule;
    std::string t, s;
    int start;
    bool ignoreCase;
    int expected;
};

// Positions are 1-based and -1 means not found. Rows with high bytes check that only character
// boundaries counted from the start byte are candidates.
TEST(FindText, Table) {
    const FindRow rows[] = {
        {"first occurrence", "abcabc", "bc", 0, false, 2},
        {"at the start", "abc", "ab", 0, false, 1},
        {"at the end", "abc", "bc", 0, false, 2},
        {"not found", "abc", "x", 0, false, -1},
        {"longer than t", "ab", "abc", 0, false, -1},
        {"must lie wholly inside t", "abca", "ab", 3, false, -1},
        {"start 1 searches all", "abcabc", "a", 1, false, 1},
        {"start negative searches all", "abcabc", "a", -7, false, 1},
        {"start skips earlier occurrence", "abcabc", "a", 2, false, 4},
        {"start at the occurrence", "abcabc", "a", 4, false, 4},
        {"start equal to length", "abcabc", "c", 6, false, 6},
        {"start beyond the end", "abcabc", "a", 7, false, -1},
        {"start beyond the end, empty s", "abc", "", 4, false, -1},
        {"empty s in non-empty t", "abc", "", 0, false, 1},
        {"empty s with start answers 1", "abc", "", 3, false, 1},
        {"empty s in empty t", "", "", 0, false, -1},
        {"empty t", "", "a", 0, false, -1},
        {"case differs", "ABC", "b", 0, false, -1},
        {"ignore case", "ABC", "b", 0, true, 2},
        {"ignore case both ways", "abc", "BC", 0, true, 2},
        {"ignore case folds ASCII only", "\xC1", "\xE1", 0, true, -1},
        {"two-byte character found", "a" + kAh + "b", kAh, 0, false, 2},
        // "\xB0\xA1\xB0\xA1": the bytes A1 B0 straddle the two characters.
        {"match straddling two characters", kAh + kAh, "\xA1\xB0", 0, false, -1},
        {"trail byte is not a character",
         "\x81"
         "a",
         "a", 0, false, -1},
        {"trail byte then the real one",
         "\x81"
         "aa",
         "a", 0, false, 3},
        {"ASCII trail does not fold either",
         "\x81"
         "A"
         "a",
         "a", 0, true, 3},
        // Boundaries are counted from where the scan starts.
        {"start inside a character",
         "\x81"
         "a",
         "a", 2, false, 2},
        {"start shifts pairing", "x\xB0\xA1\xB0", "\xA1\xB0", 3, false, 3},
        {"high byte before NUL stands alone", "\x81\0a"s, "\0a"s, 0, false, 2},
        {"high byte at the end stands alone", "a\x81", "\x81", 0, false, 2},
        {"lead of two-byte s must be at a boundary", "\xB0\xB0\xA1", kAh, 0, false, -1},
        {"found after odd run", "\xB0\xB0\xB0\xA1", kAh, 0, false, 3},
    };
    // In "start shifts pairing", beginning at byte 3 pairs A1 B0 as one character, which matches.
    // From byte 1, the pairing is x, then B0 A1, then a lone B0, so there is no match.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(findText(row.t, row.s, row.start, row.ignoreCase), row.expected);
    }
}

// Finding "A" at 2 rather than 1 shows that the default compares case and scans from the first
// byte.
TEST(FindText, DefaultArguments) {
    EXPECT_EQ(findText("aAa", "A"), 2);
}

// ---------------------------------------------------------------- findTextReverse

TEST(FindTextReverse, Table) {
    // Every occurrence at a boundary is a candidate, so overlapping ones count. In "boundaries
    // counted from the start", B0 B0 A1 B0 A1 pairs as (B0 B0), (A1 B0), A1, so B0 A1 never starts
    // on a boundary.
    struct Row {
        const char* rule;
        std::string t, s;
        int expected;
    };
    const Row rows[] = {
        {"last occurrence", "abcabc", "bc", 5},
        {"only occurrence", "xabc", "ab", 2},
        {"not found", "abc", "x", -1},
        {"overlapping occurrences count", "aaaa", "aa", 3},
        {"overlapping, longer", "abababa", "aba", 5},
        {"empty s in non-empty t", "abc", "", 1},
        {"empty s in empty t", "", "", -1},
        {"empty t", "", "a", -1},
        {"longer than t", "ab", "abc", -1},
        {"case-sensitive", "aA", "a", 1},
        {"match straddling two characters", kAh + kAh, "\xA1\xB0", -1},
        {"trail byte is not a character",
         "a\x81"
         "a",
         "a", 1},
        {"boundaries counted from the start", "\xB0\xB0\xA1\xB0\xA1", kAh, -1},
        {"last of several characters", kAh + "a" + kAh + kAh, kAh, 6},
        {"whole text", kAh, kAh, 1},
        {"high byte before NUL stands alone", "\x81\0\x81"s, "\x81", 3},
    };
    // In "last of several characters", the characters start at indices 0, 2, 3 and 5; the last
    // match is at index 5, returned as 6.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(findTextReverse(row.t, row.s), row.expected);
    }
}

// ---------------------------------------------------------------- case, numbers, bytes

TEST(ToLowerCase, Table) {
    // '@', '[' and '`' sit next to the letter ranges and must stay unchanged.
    EXPECT_EQ(toLowerCase("AbC-Z@[`"), "abc-z@[`");
    EXPECT_EQ(toLowerCase(""), "");
    EXPECT_EQ(toLowerCase("\xC1\xC2"), "\xC1\xC2");  // no Latin-1 folding
    // 81 pairs with 'A' into one character, so only the lone 'B' is folded.
    EXPECT_EQ(toLowerCase("\x81"
                          "AB"),
              "\x81"
              "Ab");                                 // the trail 'A' stays
    EXPECT_EQ(toLowerCase("\xA3\xC1"), "\xA3\xC1");  // full-width A stays
    EXPECT_EQ(toLowerCase("\x81\0A"s), "\x81\0a"s);  // 81 before NUL is alone
    EXPECT_EQ(toLowerCase("A\x81"), "a\x81");
}

// Full-width forms are first mapped to ASCII, then leading white space, one optional sign and a
// digit run are read. The value wraps at 32 bits.
TEST(ToInteger, Table) {
    struct Row {
        const char* rule;
        std::string t;
        int expected;
    };
    // Wrap examples: 2147483648 is 2^31 and reads back as INT_MIN; 4294967301 is 2^32 plus 5 and
    // reads as 5.
    const Row rows[] = {
        {"plain", "123", 123},
        {"negative", "-45", -45},
        {"plus sign", "+7", 7},
        {"leading blanks", "   42", 42},
        {"leading white space of every kind", "\t\n\v\f\r 9", 9},
        {"stops at first other character", "12ab3", 12},
        {"no digits", "abc", 0},
        {"empty", "", 0},
        {"sign only", "-", 0},
        {"two signs", "--5", 0},
        {"blank after sign", "- 5", 0},
        {"no hexadecimal", "0x1F", 0},
        {"leading zeros", "007", 7},
        {"INT_MAX", "2147483647", INT_MAX},
        {"INT_MIN", "-2147483648", INT_MIN},
        {"wraps past INT_MAX", "2147483648", INT_MIN},
        {"wraps at 2^32", "4294967296", 0},
        {"wraps at 2^32 + 5", "4294967301", 5},
        {"negative wraps", "-4294967297", -1},
        {"long digit run wraps", "99999999999999999999", 1661992959},
        {"full-width digits", "\xA3\xB1\xA3\xB2\xA3\xB3", 123},
        {"full-width minus", "\xA3\xAD\xA3\xB5", -5},
        {"full-width plus",
         "\xA3\xAB"
         "8",
         8},
        {"full-width blank leads", kWideBlank + kWideBlank + "12", 12},
        {"full-width blank stops digits", "1" + kWideBlank + "2", 1},
        {"mixed full-width and ASCII digits",
         "1\xA3\xB2"
         "3",
         123},
        {"full-width letter stops", "4\xA3\xE1", 4},
        {"other two-byte character stops", "5" + kAh + "6", 5},
        {"other two-byte character first", kAh + "6", 0},
        {"A3 A0 is not a full-width form",
         "\xA3\xA0"
         "1",
         0},
        {"A3 FF is not a full-width form",
         "\xA3\xFF"
         "1",
         0},
        {"digit as trail byte is no digit",
         "1\x81"
         "2",
         1},
        {"A3 before NUL stands alone",
         "\xA3\0"
         "1"s,
         0},
    };
    // Rows with A3 A0 or A3 FF fall outside the mapped trail range A1 to FE, so they act as an
    // ordinary two-byte character and stop the number before any digit.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(toInteger(row.t), row.expected);
    }
}

TEST(NumberToText, Table) {
    EXPECT_EQ(numberToText(0), "0");
    EXPECT_EQ(numberToText(42), "42");
    EXPECT_EQ(numberToText(-42), "-42");
    EXPECT_EQ(numberToText(1000000), "1000000");
    EXPECT_EQ(numberToText(INT_MAX), "2147483647");
    EXPECT_EQ(numberToText(INT_MIN), "-2147483648");
    // Round trip: every value, INT_MIN included, must read back unchanged through toInteger.
    for (int n : {0, 1, -1, 123456, -99, INT_MAX, INT_MIN}) {
        EXPECT_EQ(toInteger(numberToText(n)), n);
    }
}

TEST(Bytes, Conversions) {
    // bytesToText stops at the first zero byte, so a leading zero gives "". The other conversions
    // keep zero bytes and count them.
    EXPECT_EQ(bytesToText(Bytes{'a', 'b', 0, 'c'}), "ab");
    EXPECT_EQ(bytesToText(Bytes{'a', 0xB0, 0xA1}), "a" + kAh);
    EXPECT_EQ(bytesToText(Bytes{0, 'a'}), "");
    EXPECT_EQ(bytesToText(Bytes{}), "");
    EXPECT_EQ(textToBytes("ab"), (Bytes{'a', 'b'}));
    EXPECT_EQ(textToBytes(""), Bytes{});
    EXPECT_EQ(textToBytes(kAh), (Bytes{0xB0, 0xA1}));
    EXPECT_EQ(zeroBytes(3), (Bytes{0, 0, 0}));
    EXPECT_EQ(zeroBytes(0), Bytes{});
    // Negative sizes and counts give an empty result instead of failing, as do zero ones.
    EXPECT_EQ(zeroBytes(-1), Bytes{});
    EXPECT_EQ(leftBytes(Bytes{1, 2, 3}, 2), (Bytes{1, 2}));
    EXPECT_EQ(leftBytes(Bytes{1, 2, 3}, 5), (Bytes{1, 2, 3}));
    EXPECT_EQ(leftBytes(Bytes{1, 2, 3}, 0), Bytes{});
    EXPECT_EQ(leftBytes(Bytes{1, 2, 3}, -2), Bytes{});
    EXPECT_EQ(leftBytes(Bytes{0, 0}, 1), Bytes{0});
    EXPECT_EQ(bytesLength(Bytes{0, 1, 0}), 3);
    EXPECT_EQ(bytesLength(Bytes{}), 0);
    EXPECT_EQ(blankText(3), "   ");
    EXPECT_EQ(blankText(0), "");
    EXPECT_EQ(blankText(-4), "");
}

// ---------------------------------------------------------------- blanks

TEST(TrimBothEnds, Table) {
    // Only the space and the full-width blank are trimmed, and only as whole characters found by
    // pairing from the first byte.
    struct Row {
        const char* rule;
        std::string t, expected;
    };
    const Row rows[] = {
        {"ASCII blanks", "  ab c  ", "ab c"},
        {"full-width blanks", kWideBlank + "ab" + kWideBlank, "ab"},
        {"mixed blanks", " " + kWideBlank + " x " + kWideBlank + " ", "x"},
        {"inner blanks stay", "a " + kWideBlank + "b", "a " + kWideBlank + "b"},
        {"tab, CR, LF stay", "\t a \r\n", "\t a \r\n"},
        {"all blanks", "  " + kWideBlank, ""},
        {"empty", "", ""},
        {"nothing to trim", kAh, kAh},
        // B0 A1 | A1 20: the last blank is the trail of a two-byte character.
        {"blank as trail byte stays", kAh + "\xA1 ", kAh + "\xA1 "},
        // B0 A1 | A1 A1 : a real full-width blank after a character.
        {"full-width blank after a character", kAh + kWideBlank, kAh},
        // A1 B0 | A1 A1 ? no: A1 B0 is one character, then A1 A1 the blank.
        {"A1 pairs from the start", "\xA1\xB0\xA1\xA1", "\xA1\xB0"},
        // 81 A1 | A1: the A1 A1 bytes straddle two characters.
        {"straddling A1 A1 is no blank", "\x81\xA1\xA1", "\x81\xA1\xA1"},
        {"lone A1 at the end stays", "x\xA1", "x\xA1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(trimBothEnds(row.t), row.expected);
    }
}

// Removal uses the same blank rule as trimming, applied everywhere in the text, not just at the
// ends.
TEST(RemoveAllSpaces, Table) {
    EXPECT_EQ(removeAllSpaces(" a b " + kWideBlank + "c" + kWideBlank), "abc");
    EXPECT_EQ(removeAllSpaces("a\tb\r\n"), "a\tb\r\n");
    EXPECT_EQ(removeAllSpaces(""), "");
    EXPECT_EQ(removeAllSpaces("   "), "");
    // 81 followed by a space is one two-byte character, so that space is not removed.
    EXPECT_EQ(removeAllSpaces("\x81 x"), "\x81 x");  // the blank is a trail byte
    EXPECT_EQ(removeAllSpaces("\x81\xA1\xA1"), "\x81\xA1\xA1");
    EXPECT_EQ(removeAllSpaces(kAh + " " + kAh), kAh + kAh);
}

// ---------------------------------------------------------------- replaceSubtext

TEST(ReplaceSubtext, Table) {
    // exact true compares case; false ignores it. start is a 1-based byte, and a missing count
    // replaces every occurrence.
    struct Row {
        const char* rule;
        std::string t, s, r;
        int start;
        std::optional<int> count;
        bool exact;
        std::string expected;
    };
    // In "non-overlapping, odd", "aaa" gives "ba": the first match consumes bytes 1 and 2, and the
    // last 'a' is too short to match.
    const Row rows[] = {
        {"every occurrence", "a-b-c", "-", "+", 1, std::nullopt, true, "a+b+c"},
        {"longer replacement", "a-b", "-", "--", 1, std::nullopt, true, "a--b"},
        {"replacement is not rescanned", "aa", "a", "aa", 1, std::nullopt, true, "aaaa"},
        {"empty replacement deletes", "a-b-", "-", "", 1, std::nullopt, true, "ab"},
        {"non-overlapping", "aaaa", "aa", "b", 1, std::nullopt, true, "bb"},
        {"non-overlapping, odd", "aaa", "aa", "b", 1, std::nullopt, true, "ba"},
        {"count caps", "a-b-c-d", "-", "+", 1, 2, true, "a+b+c-d"},
        {"count larger than occurrences", "a-b", "-", "+", 1, 5, true, "a+b"},
        {"count zero leaves t", "a-b", "-", "+", 1, 0, true, "a-b"},
        {"negative count leaves t", "a-b", "-", "+", 1, -1, true, "a-b"},
        {"start copies the bytes before", "a-b-c", "-", "+", 3, std::nullopt, true, "a-b+c"},
        {"start at the occurrence", "a-b-c", "-", "+", 2, std::nullopt, true, "a+b+c"},
        {"start zero is 1", "-a", "-", "+", 0, std::nullopt, true, "+a"},
        {"start beyond the end", "a-b", "-", "+", 4, std::nullopt, true, "a-b"},
        {"start at the last byte", "a-b-", "-", "+", 4, std::nullopt, true, "a-b+"},
        {"empty t", "", "-", "+", 1, std::nullopt, true, ""},
        {"empty s", "a-b", "", "+", 1, std::nullopt, true, "a-b"},
        {"not found", "abc", "x", "+", 1, std::nullopt, true, "abc"},
        {"exact compares case", "aAa", "a", "x", 1, std::nullopt, true, "xAx"},
        {"inexact ignores case", "aAa", "a", "x", 1, std::nullopt, false, "xxx"},
        {"inexact, r keeps its case", "ab", "B", "Q", 1, std::nullopt, false, "aQ"},
        {"straddling bytes are no occurrence", kAh + kAh, "\xA1\xB0", "+", 1, std::nullopt, true,
         kAh + kAh},
        {"two-byte characters replaced", kAh + "x" + kAh, kAh, "y", 1, std::nullopt, true, "yxy"},
        {"trail byte is not replaced",
         "\x81"
         "aa",
         "a", "b", 1, std::nullopt, true,
         "\x81"
         "ab"},
        // After "a\xB0" the scan starts afresh at "\xA1", so A1 B0 A1 pairs anew.
        {"scan resumes right after an occurrence", "a\xB0\xA1\xB0", "a\xB0", "-", 1, std::nullopt,
         true, "-\xA1\xB0"},
        {"start inside a character",
         "\x81"
         "a",
         "a", "b", 2, std::nullopt, true,
         "\x81"
         "b"},
        {"whole text", "abc", "abc", "", 1, std::nullopt, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        // In "start inside a character", the scan begins at the 'a' after 81, so that 'a' is a
        // boundary and gets replaced, while 81 is copied unchanged.
        EXPECT_EQ(replaceSubtext(row.t, row.s, row.r, row.start, row.count, row.exact),
                  row.expected);
    }
}

// Without start and count, every occurrence is replaced from the first byte.
TEST(ReplaceSubtext, DefaultArguments) {
    EXPECT_EQ(replaceSubtext("a-b-c", "-", "+"), "a+b+c");
}

// ---------------------------------------------------------------- splitText

TEST(SplitText, Table) {
    using Pieces = std::vector<Text>;
    // An empty t gives no pieces, an empty d gives t whole, and a trailing delimiter adds no empty
    // piece.
    struct Row {
        const char* rule;
        std::string t, d;
        Pieces expected;
    };
    const Row rows[] = {
        {"pieces between delimiters", "a,b,c", ",", {"a", "b", "c"}},
        {"empty piece between delimiters kept", "a,,b", ",", {"a", "", "b"}},
        {"empty first piece kept", ",a", ",", {"", "a"}},
        {"empty last piece dropped", "a,", ",", {"a"}},
        {"only a delimiter", ",", ",", {""}},
        {"two delimiters", ",,", ",", {"", ""}},
        {"no delimiter", "abc", ",", {"abc"}},
        {"empty t", "", ",", {}},
        {"empty d", "a,b", "", {"a,b"}},
        {"multi-byte delimiter", "a<>b<>", "<>", {"a", "b"}},
        {"delimiter occurrences do not overlap", "a---b", "--", {"a", "-b"}},
        {"exact comparison", "aXbxc", "x", {"aXb", "c"}},
        {"straddling bytes are no delimiter", kAh + kAh, "\xA1\xB0", {kAh + kAh}},
        {"trail byte is no delimiter", "\x81,a,b", ",", {"\x81,a", "b"}},
        {"two-byte delimiter", "a" + kAh + "b", kAh, {"a", "b"}},
        {"whole text is the delimiter", "ab", "ab", {""}},
    };
    // "a---b" with "--" gives "a" and "-b" because the first match consumes two bytes and the scan
    // resumes after them.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(splitText(row.t, row.d), row.expected);
    }
}

// ---------------------------------------------------------------- reference model
//
// The model itself lives in text_reference.h, shared with the text fuzzer.

// Texts over a small alphabet in which near-matches, straddling pairs, case
// variants, NUL bytes and lone high bytes are all frequent.
class RandomText {
  public:
    // A fixed seed makes every failing round reproducible from the test alone.
    explicit RandomText(unsigned seed) : rng_(seed) {}

    // Length is uniform from 0 to maxLen. The high bytes in the alphabet pair with whatever
    // follows, so character boundaries shift from text to text.
    std::string text(size_t maxLen) {
        static const char kAlphabet[] = {'a',    'A',    'b',    'B',    ',',    ' ',    '\0',
                                         '\x81', '\xA1', '\xA3', '\xB0', '\xB1', '\xFE', '1'};
        std::uniform_int_distribution<size_t> len(0, maxLen);
        std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 1);
        std::string t(len(rng_), ' ');
        for (char& c : t) {
            c = kAlphabet[pick(rng_)];
            // NUL bytes are rare in real texts; keep them but thin them out.
            if (c == '\0' && pick(rng_) % 3 != 0)
                c = 'a';
        }
        return t;
    }

    // A pattern: a piece of t (so that it does occur, though maybe not at a
    // boundary) or a fresh random text.
    std::string pattern(const std::string& t) {
        // Half the time it takes 1 to 4 bytes of t starting at a random index; for example, t of
        // size 5 and index 3 allows lengths 1 or 2.
        if (!t.empty() && coin(2)) {
            std::uniform_int_distribution<size_t> at(0, t.size() - 1);
            size_t i = at(rng_);
            std::uniform_int_distribution<size_t> len(1, std::min<size_t>(4, t.size() - i));
            return t.substr(i, len(rng_));
        }
        return text(3);
    }

    // Both bounds are inclusive, and coin(n) is true about one time in n.
    int number(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool coin(int oneIn) { return number(0, oneIn - 1) == 0; }

  private:
    std::mt19937 rng_;
};

// Each byte prints as two upper-case hex digits and a space, so NUL and high bytes stay readable
// in failure traces.
std::string hex(const std::string& s) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
        out += ' ';
    }
    return out;
}

// Each round compares every scan operation with its reference on one random input. ASSERT stops at
// the first disagreement, so the trace shows that input.
TEST(ReferenceModel, SearchOperationsAgreeOnRandomTexts) {
    RandomText gen(20240601u);
    for (int round = 0; round < 40000; ++round) {
        const std::string t = gen.text(24);
        const std::string s = gen.pattern(t);
        const std::string r = gen.text(3);
        // The range runs from below 1 to two past the end, covering the clamped, inside and
        // beyond-the-end cases of start.
        const int start = gen.number(-1, static_cast<int>(t.size()) + 2);
        const bool ignoreCase = gen.coin(2);
        std::optional<int> count;
        if (gen.coin(2))
            count = gen.number(-1, 3);
        SCOPED_TRACE("t = " + hex(t) + "| s = " + hex(s) + "| r = " + hex(r) +
                     "| start = " + std::to_string(start));

        ASSERT_EQ(findText(t, s, start, ignoreCase), refFindText(t, s, start, ignoreCase));
        ASSERT_EQ(findTextReverse(t, s), refFindTextReverse(t, s));
        // Passing !ignoreCase as exact makes replacement use the same case mode as the findText
        // check in the same round.
        ASSERT_EQ(replaceSubtext(t, s, r, start, count, !ignoreCase),
                  refReplace(t, s, r, start, count, !ignoreCase));
        ASSERT_EQ(splitText(t, s), refSplit(t, s));
        ASSERT_EQ(trimBothEnds(t), refTrim(t));
        ASSERT_EQ(removeAllSpaces(t), refRemoveSpaces(t));
        ASSERT_EQ(toLowerCase(t), refLower(t));
    }
}

// Texts made of runs of B0 and A1, each optionally ended by NUL or 'a', which resets the pairing.
// Whether an index is a boundary depends on how many high bytes precede it.
TEST(ReferenceModel, LongRunsOfHighBytes) {
    // Long runs of high bytes exercise the parity logic over many candidates.
    RandomText gen(7u);
    for (int round = 0; round < 2000; ++round) {
        std::string t;
        const int runs = gen.number(1, 4);
        for (int k = 0; k < runs; ++k) {
            const int len = gen.number(0, 60);
            for (int i = 0; i < len; ++i)
                t += gen.coin(2) ? '\xB0' : '\xA1';
            if (gen.coin(2))
                t += gen.coin(3) ? std::string(1, '\0') : std::string("a");
        }
        const std::string s = gen.pattern(t);
        SCOPED_TRACE("t = " + hex(t) + "| s = " + hex(s));
        ASSERT_EQ(findText(t, s), refFindText(t, s, 0, false));
        ASSERT_EQ(findTextReverse(t, s), refFindTextReverse(t, s));
        ASSERT_EQ(splitText(t, s), refSplit(t, s));
        // The defaults are compared with the reference at start 1, with no count and exact
        // comparison.
        ASSERT_EQ(replaceSubtext(t, s, "#"), refReplace(t, s, "#", 1, std::nullopt, true));
    }
}

// ---------------------------------------------------------------- linear time
//
// Not a benchmark: a guard that a quadratic scan would fail by hours. Each
// text is a megabyte full of near-matches.

TEST(LinearTime, NearMatchesInLongTexts) {
    // 2^20 bytes, a multiple of the two-byte pair and of 4, which the size checks below rely on.
    const size_t n = 1 << 20;
    std::string pairs;  // B0 A1 B0 A1 ...: "\xA1\xB0" occurs at every odd byte, never at a boundary
    pairs.reserve(n);
    while (pairs.size() < n)
        pairs += kAh;
    EXPECT_EQ(findText(pairs, "\xA1\xB0"), -1);
    // Byte 3 is the lead B0 of the second pair, so pairing is unchanged and A1 B0 still never
    // starts on a boundary.
    EXPECT_EQ(findText(pairs, "\xA1\xB0", 3, true), -1);
    EXPECT_EQ(findTextReverse(pairs, "\xA1\xB0"), -1);
    EXPECT_EQ(splitText(pairs, "\xA1\xB0").size(), 1u);
    // Nothing matches, so the result keeps all n bytes.
    EXPECT_EQ(replaceSubtext(pairs, "\xA1\xB0", "x").size(), n);

    std::string as(n, 'a');  // every position matches "aa..."
    // The last "aaaa" starts at index n-4, which is returned as the 1-based n-3.
    EXPECT_EQ(findTextReverse(as, "aaaa"), static_cast<int>(n - 3));
    // Each match consumes 4 bytes and leaves an empty piece, and the empty final piece is dropped,
    // giving exactly n/4 pieces.
    EXPECT_EQ(splitText(as, "aaaa").size(), n / 4);
    // With case ignored, "AA" matches every pair of 'a', and since n is even the whole text is
    // deleted.
    EXPECT_EQ(replaceSubtext(as, "AA", "", 1, std::nullopt, false), "");

    std::string near;  // "abcabcabd" near-matches of "abcabcabc"
    while (near.size() < n)
        near += "abcabcab\xB0\xA1";
    // Each block is 10 bytes: eight matching letters, then a two-byte character where the ninth
    // letter would be, so every block nearly matches and none does.
    EXPECT_EQ(findText(near, "abcabcabc", 0, true), -1);
    EXPECT_EQ(findTextReverse(near, "abcabcabc"), -1);
}

}  // namespace
}  // namespace kivo
