// Tests of the GBK <-> Unicode conversion. glibc's iconv is the reference.
#include "text/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "support/peer_tools.h"

#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kivo {
namespace {

using namespace std::string_literals;

// One conversion of `in` by iconv; nullopt when iconv rejects any of it.
std::optional<std::string> iconvAll(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    // An iconv_t of -1 means iconv has no converter between these two names.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string inCopy = in;
    // GBK to UTF-16 needs at most two output bytes per input byte, and the reverse at most one, so
    // four per byte plus 16 lets a single iconv call finish.
    std::string out(in.size() * 4 + 16, '\0');
    char* inPtr = inCopy.data();
    char* outPtr = out.data();
    size_t inLeft = inCopy.size(), outLeft = out.size();
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // Partial success counts as rejection: an error return, or any input left over (such as a lead
    // byte cut off at the end), gives nullopt.
    if (rc == static_cast<size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    // outLeft is the unused tail of the buffer; cutting it off leaves exactly the converted bytes.
    out.resize(out.size() - outLeft);
    return out;
}

std::u16string fromUtf16Le(const std::string& bytes) {
    std::u16string out;
    // Reads the bytes in pairs, low byte first, so 41 00 becomes u'A'. An odd last byte is
    // dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return out;
}

std::string toUtf16Le(std::u16string_view s) {
    std::string out;
    for (char16_t u : s) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

bool haveGbkModule() {
    iconv_t cd = iconv_open("UTF-16LE", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    iconv_close(cd);
    return true;
}

class Codepage : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test of this fixture depends on the GBK converter, since iconv supplies the
        // expected results.
        KIVO_REQUIRE_PEER_TOOL(haveGbkModule(), "glibc's GBK converter (libc6 gconv modules)");
    }
};

// ---------------------------------------------------------------- valid text

TEST_F(Codepage, KnownCharacters) {
    struct Row {
        const char* rule;
        std::string gbk;
        std::u16string utf16;
        std::string utf8;
    };
    // Each row is checked in all four directions, so it pins decoding and encoding alike. The rows
    // built with the s suffix keep an embedded NUL that a plain literal would end at.
    const Row rows[] = {
        {"empty", "", u"", ""},
        {"ASCII", "Hello, 1!", u"Hello, 1!", "Hello, 1!"},
        {"NUL is a character", "a\0b"s, u"a\0b"s, "a\0b"s},
        {"two-byte character", "\xB0\xA1", u"\u554A", "\xE5\x95\x8A"},
        {"full-width colon", "\xA3\xBA", u"\uFF1A", "\xEF\xBC\x9A"},
        {"full-width blank", "\xA1\xA1", u"\u3000", "\xE3\x80\x80"},
        {"room name suffix", "\xBA\xC5\xB7\xBF\xBC\xE4", u"号房间", "号房间"},
        {"GBK extension (lead 81)", "\x81\x40", u"\u4E02", "\xE4\xB8\x82"},
        {"mixed",
         "a\xB0\xA1"
         "b",
         u"a\u554Ab",
         "a\xE5\x95\x8A"
         "b"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(gbkToUtf16(row.gbk), row.utf16);
        EXPECT_EQ(gbkToUtf8(row.gbk), row.utf8);
        EXPECT_EQ(utf16ToGbk(row.utf16), row.gbk);
        EXPECT_EQ(utf8ToGbk(row.utf8), row.gbk);
    }
}

TEST_F(Codepage, RoundTripOfEveryValidTwoByteCode) {
    std::string all;
    // Lead bytes 81 to FE and trail bytes 40 to FE give 126 × 191 = 24066 pairs. Only the pairs
    // iconv accepts as a whole are joined into one text.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            if (iconvAll("UTF-16LE", "GBK", code)) {
                all += code;
            }
        }
    }
    // Two bytes per code, so more than 40000 bytes means more than 20000 codes were kept.
    ASSERT_GT(all.size(), 40000u);  // GBK has about 21,900 two-byte codes
    const std::u16string utf16 = gbkToUtf16(all);
    // Every kept code must become exactly one UTF-16 unit with no U+FFFD, so the unit count is
    // half the byte count.
    EXPECT_EQ(utf16.size(), all.size() / 2);
    EXPECT_EQ(utf16.find(u'\uFFFD'), std::u16string::npos);
    // Both encoders must give back the original bytes, through UTF-16 and through UTF-8.
    EXPECT_EQ(utf16ToGbk(utf16), all);
    EXPECT_EQ(utf8ToGbk(gbkToUtf8(all)), all);
}

// ---------------------------------------------------------------- against iconv

TEST_F(Codepage, DecodingAgreesWithIconvOverAllTwoByteSequences) {
    // Every pair of bytes with a high first byte: iconv either reads it as one
    // character (we must answer the same) or rejects it (we must answer U+FFFD
    // for the first byte and go on with the second).
    int checked = 0;
    // 128 lead bytes times 256 trail bytes make the 32768 cases that checked counts.
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        const std::string one(1, static_cast<char>(lead));
        const auto single = iconvAll("UTF-16LE", "GBK", one);
        for (int trail = 0; trail <= 0xFF; ++trail) {
            const std::string two{static_cast<char>(lead), static_cast<char>(trail)};
            std::u16string expected;
            if (auto whole = iconvAll("UTF-16LE", "GBK", two)) {
                expected = fromUtf16Le(*whole);
            } else {
                // When the pair is rejected, the lead byte alone is asked of iconv, since iconv
                // may accept a single high byte. The trail is then decoded by gbkToUtf16 on its
                // own; the loop below checks that for bytes under 80.
                expected = single ? fromUtf16Le(*single) : u"\uFFFD";
                expected += gbkToUtf16(std::string(1, static_cast<char>(trail)));
            }
            // ASSERT stops at the first disagreement instead of reporting thousands of failures.
            ASSERT_EQ(gbkToUtf16(two), expected) << "bytes " << lead << " " << trail;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 128 * 256);
    // Each byte below 80 must decode to the code unit of the same value.
    for (int b = 0; b < 0x80; ++b) {
        EXPECT_EQ(gbkToUtf16(std::string(1, static_cast<char>(b))), std::u16string(1, b));
    }
}

TEST_F(Codepage, EncodingAgreesWithIconvOverTheBmp) {
    // Every BMP code point except the 2048 surrogates, 63488 in all, is encoded alone. Where iconv
    // refuses a code point, the expected result is "?".
    for (char32_t u = 0; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) {
            continue;
        }
        const std::u16string one(1, static_cast<char16_t>(u));
        // iconv reads bytes, so the unit is passed to it as UTF-16LE.
        const auto expected = iconvAll("GBK", "UTF-16LE", toUtf16Le(one));
        ASSERT_EQ(utf16ToGbk(one), expected.value_or("?"))
            << "U+" << std::hex << static_cast<uint32_t>(u);
    }
}

// ---------------------------------------------------------------- invalid input

TEST_F(Codepage, InvalidOrTruncatedGbkBecomesOneReplacementAndGoesOn) {
    struct Row {
        const char* rule;
        std::string gbk;
        std::u16string utf16;
    };
    // Only the bad byte is replaced and the next byte is read afresh. So an ASCII trail survives,
    // and a trail that is itself invalid, such as FF, gets a replacement of its own.
    const Row rows[] = {
        {"truncated lead at the end", "ab\xB0", u"ab\uFFFD"},
        {"lone lead", "\xB0", u"\uFFFD"},
        {"lead before an invalid trail", "\x81\x30xyz", u"\uFFFD0xyz"},
        {"lead before 7F",
         "\x81\x7F"
         "a",
         u"\uFFFD\x7F"
         "a"},
        {"lead before NUL", "\xB0\0a"s, u"\uFFFD\0a"s},
        {"FF is never valid",
         "a\xFF"
         "b",
         u"a\uFFFD"
         "b"},
        {"FF then a valid character", "\xFF\xB0\xA1", u"\uFFFD\u554A"},
        {"lead before FF",
         "\x81\xFF"
         "a",
         u"\uFFFD\uFFFD"
         "a"},
        {"invalid in the middle keeps the rest", "\xB0\xA1\xFF\xB0\xA1\xB0\xA1\xB0\xA1",
         u"\u554A\uFFFD\u554A\u554A\u554A"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(gbkToUtf16(row.gbk), row.utf16);
        // The UTF-8 route reads the same characters.
        std::string utf8;
        // The expected UTF-8 is built unit by unit: ASCII passes through, U+FFFD becomes its
        // three-byte UTF-8 form, and any other unit goes through the GBK encoder and decoder that
        // the tests above check.
        for (char16_t u : row.utf16) {
            utf8 += u < 0x80      ? std::string(1, static_cast<char>(u))
                    : u == 0xFFFD ? std::string("\xEF\xBF\xBD")
                                  : gbkToUtf8(utf16ToGbk(std::u16string(1, u)));
        }
        EXPECT_EQ(gbkToUtf8(row.gbk), utf8);
    }
}

TEST_F(Codepage, UnmappableOrInvalidUnicodeBecomesQuestionMark) {
    EXPECT_EQ(utf16ToGbk(u"a\u0E01b"), "a?b");                         // Thai: not in GBK
    // A surrogate pair is one character and gives a single '?', not two.
    EXPECT_EQ(utf16ToGbk(u"a\U0001F600b"), "a?b");                     // a pair is one character
    EXPECT_EQ(utf16ToGbk(std::u16string{u'a', 0xD800, u'b'}), "a?b");  // lone high surrogate
    EXPECT_EQ(utf16ToGbk(std::u16string{u'a', 0xDC00, u'b'}), "a?b");  // lone low surrogate
    EXPECT_EQ(utf16ToGbk(std::u16string{0xD800}), "?");
    // A low surrogate followed by a high one is not a pair, so each gives its own '?'.
    EXPECT_EQ(utf16ToGbk(std::u16string{0xDC00, 0xD800}), "??");
    EXPECT_EQ(utf16ToGbk(u"\uFFFD"), "?");

    struct Row {
        const char* rule;
        std::string utf8, gbk;
    };
    // A truncated sequence that started well gives a single '?', while an overlong form or an
    // encoded surrogate gives one '?' per byte. Reading always goes on at the next byte, as the
    // last row shows.
    const Row rows[] = {
        {"character outside GBK",
         "a\xE0\xB8\x81"
         "b",
         "a?b"},
        {"four-byte character",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b"},
        {"stray continuation byte",
         "a\x80"
         "b",
         "a?b"},
        {"truncated sequence at the end", "a\xE5\x95", "a?"},
        {"truncated sequence then ASCII",
         "\xE5\x95"
         "a",
         "?a"},
        {"overlong encoding",
         "\xC0\xAF"
         "a",
         "??a"},
        {"encoded surrogate",
         "\xED\xA0\x80"
         "a",
         "???a"},
        {"byte FF",
         "\xFF"
         "a",
         "?a"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"valid after invalid", "\x80\xE5\x95\x8A", "?\xB0\xA1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(utf8ToGbk(row.utf8), row.gbk);
    }
}

// ---------------------------------------------------------------- unit offsets

TEST_F(Codepage, UnitOffsets) {
    struct Row {
        const char* rule;
        std::string gbk;
        std::vector<int> offsets;
    };
    // offsets gets the byte where each unit's character starts, plus a final entry for the input's
    // end. For example, "a", a pair, "b", a pair gives 0, 1, 3, 4 and then 6.
    const Row rows[] = {
        {"empty", "", {0}},
        {"ASCII", "abc", {0, 1, 2, 3}},
        {"two-byte characters",
         "a\xB0\xA1"
         "b\xB0\xA1",
         {0, 1, 3, 4, 6}},
        {"replacement keeps its byte",
         "\xFF"
         "a\xB0",
         {0, 1, 2, 3}},
        {"invalid trail is read on its own",
         "\x81\x30"
         "a",
         {0, 1, 2, 3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        std::vector<int> offsets{99, 98};  // replaced, not appended to
        const std::u16string utf16 = gbkToUtf16(row.gbk, &offsets);
        EXPECT_EQ(offsets, row.offsets);
        // Asking for offsets must not change the decoded text.
        EXPECT_EQ(utf16, gbkToUtf16(row.gbk));
        EXPECT_EQ(offsets.size(), utf16.size() + 1);
    }
}

TEST_F(Codepage, UnitOffsetsMapEveryUnitBackToItsCharacter) {
    // A text of mixed valid, invalid and ASCII bytes: each unit decodes from
    // the bytes between its offset and the next distinct offset.
    std::string gbk;
    for (int i = 0; i < 3000; ++i) {
        static const char* kPieces[] = {"a",    "\xB0\xA1", "\xFF",     "\x81\x40",
                                        "\x81", " ",        "\xA3\xBA", "\x80"};
        // The expression mixes the order of the eight pieces: i = 0, 1, 2 pick pieces 0, 7, 6, and
        // i = 5 picks (35 + 1) % 8 = 4. Neighbouring pieces can then join into pairs.
        gbk += kPieces[(i * 7 + i / 5) % 8];
    }
    std::vector<int> offsets;
    const std::u16string utf16 = gbkToUtf16(gbk, &offsets);
    ASSERT_EQ(offsets.size(), utf16.size() + 1);
    EXPECT_EQ(offsets.back(), static_cast<int>(gbk.size()));
    for (size_t k = 0; k < utf16.size(); ++k) {
        // Offsets must rise strictly, and the bytes between two offsets, decoded alone, must give
        // exactly that one unit. This fails if the decoder ever split or merged a character.
        ASSERT_LT(offsets[k], offsets[k + 1]);
        const std::string bytes = gbk.substr(offsets[k], offsets[k + 1] - offsets[k]);
        ASSERT_EQ(gbkToUtf16(bytes), std::u16string(1, utf16[k])) << "unit " << k;
    }
}

// ---------------------------------------------------------------- long texts

// The conversion one character at a time, asking iconv about every byte
// pair: the reference for the block-wise decoder.
std::u16string decodeByCharacter(const std::string& gbk, std::vector<int>& offsets) {
    std::u16string out;
    offsets.clear();
    // An ASCII byte is one unit. For a high byte the pair is tried first, then the single byte,
    // and U+FFFD is used only when iconv rejects both.
    for (size_t i = 0; i < gbk.size();) {
        offsets.push_back(static_cast<int>(i));
        const unsigned char b = static_cast<unsigned char>(gbk[i]);
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        if (i + 1 < gbk.size()) {
            // Two bytes that are one character (80 80 is two).
            const auto two = iconvAll("UTF-16LE", "GBK", gbk.substr(i, 2));
            // The size check rejects a pair that iconv reads as two characters, so such input
            // falls back to one byte at a time.
            if (two && fromUtf16Le(*two).size() == 1) {
                out += fromUtf16Le(*two);
                i += 2;
                continue;
            }
        }
        const auto one = iconvAll("UTF-16LE", "GBK", gbk.substr(i, 1));
        out += one ? fromUtf16Le(*one) : u"\uFFFD";
        ++i;
    }
    // The final entry is the input's length, matching the decoder's extra offset.
    offsets.push_back(static_cast<int>(gbk.size()));
    return out;
}

// Runs of every kind and length, so that runs end at every place of the
// decoder's steps and blocks; each text also starts at every alignment.
TEST_F(Codepage, LongTextsAgreeWithACharacterByCharacterReading) {
    struct Kind {
        const char* name;
        std::string piece;
    } kinds[] = {
        {"ASCII", "a"},
        {"pair", "\xB0\xA1"},
        {"pair with ASCII second", "\x81\x40"},
        {"single code 80", "\x80"},
        {"invalid FF", "\xFF"},
        {"lead before ASCII", "\x81 "},
        {"NUL", std::string(1, '\0')},
    };
    // With a fixed seed the same 40 texts are made on every run, so a failure repeats.
    std::mt19937 rng(2024);
    for (int text = 0; text < 40; ++text) {
        std::string gbk;
        // Twenty texts are grown to at least 200 to 799 bytes and twenty to at least 4000 to
        // 12999, so the long ones cross several 4096-byte blocks.
        const size_t length = text < 20 ? 200 + rng() % 600 : 4000 + rng() % 9000;
        while (gbk.size() < length) {
            const Kind& kind = kinds[rng() % std::size(kinds)];
            // A run is 1 to 20 pieces long, or 1 to 80 when rng() % 4 comes out 0, about a quarter
            // of the time.
            const size_t run = 1 + rng() % (rng() % 4 == 0 ? 80 : 20);
            for (size_t r = 0; r < run; ++r) {
                gbk += kind.piece;
            }
        }
        // Every third text ends in a lone lead byte, so the end-of-input case is covered.
        if (text % 3 == 0) {
            gbk += "\xB0";  // a lead cut off by the end
        }
        // Skipping 0, 1, 7 or 15 bytes shifts every run against the decoder's blocks and may start
        // the text in the middle of a pair.
        for (size_t skip : {size_t{0}, size_t{1}, size_t{7}, size_t{15}}) {
            const std::string part = gbk.substr(skip);
            std::vector<int> expectedOffsets, offsets;
            const std::u16string expected = decodeByCharacter(part, expectedOffsets);
            SCOPED_TRACE("text " + std::to_string(text) + " from byte " + std::to_string(skip));
            // The call without offsets and the call with them must both give the reference text.
            ASSERT_EQ(gbkToUtf16(part), expected);
            ASSERT_EQ(gbkToUtf16(part, &offsets), expected);
            ASSERT_EQ(offsets, expectedOffsets);
        }
    }
}

// Where the decoder's blocks of 4096 bytes end: a pair, or a lead whose pair
// is none, on each side of the boundary.
TEST_F(Codepage, BlockBoundariesSplitNoCharacter) {
    // 4080 to 4100 'a's place each tail from 16 bytes before to 4 bytes after the 4096-byte
    // boundary.
    for (size_t before = 4080; before <= 4100; ++before) {
        for (const char* tail : {"\xB0\xA1xyz", "\x81\x40", "\xB0", "\xFF\xB0\xA1", "\x81\x30"}) {
            const std::string gbk = std::string(before, 'a') + tail + std::string(40, '\xB0');
            std::vector<int> expectedOffsets, offsets;
            const std::u16string expected = decodeByCharacter(gbk, expectedOffsets);
            ASSERT_EQ(gbkToUtf16(gbk, &offsets), expected) << before << " " << tail;
            ASSERT_EQ(offsets, expectedOffsets) << before << " " << tail;
        }
    }
}

}  // namespace
}  // namespace kivo
