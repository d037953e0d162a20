// The byte search (an ASCII-only pattern run over the GBK bytes) must answer
// exactly what the search over UTF-16 answers: the same matches, groups and
// byte offsets, for every pattern it is used for.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ascii_pattern_grammar.h"
#include "byte_search_ways.h"
#include "regex/byte_pattern.h"
#include "regex/pattern_dialect.h"
#include "regex/script_pattern.h"
#include "regex_test_util.h"
#include "text/codepage.h"

namespace kivo::test {
namespace {

std::string describe(std::string_view bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}

bool hasAsciiForm(std::string_view pattern, bool multiline = true) {
    std::optional<PcrePatterns> p = translatePattern(gbkToUtf16(pattern), multiline);
    return p && p->ascii;
}

struct FormCase {
    const char* pattern;
    bool ascii;
};

// Which patterns take the byte search: only those that cannot match or look
// at a non-ASCII character.
TEST(BytePattern, TakenOnlyByPatternsThatMatchAsciiAlone) {
    const FormCase cases[] = {
        {R"re(data-sid="(\d+)" data-ssid="\d+" data-uid="\d+")re", true},
        {R"(\w+\s*[a-z_0-9-]+)", true},
        {"^ab$", true},
        {"(a)(?=b)(?!c)\\1{1,2}?|x*", true},
        {"(?<name>a)\\k<name>", true},
        {"\\x41\\u0062\\n\\cJ[\\x00-\\x7f]", true},
        {"[]", true},
        {"a.b", false},
        {"[^a]", false},
        {"[^]", false},
        {"\\D|\\W|\\S", false},
        {"[\\Wa]", false},
        {"\\bab", false},
        {"a\\B", false},
        {"(?<=a)b", false},
        {"(?<!a)b", false},
        {"\\u00e9", false},
        {"[a-\\u00e9]", false},
        {"\xD6\xD0", false},  // 中
        {"[\xD6\xD0]", false},
    };
    for (const FormCase& c : cases) {
        EXPECT_EQ(hasAsciiForm(c.pattern), c.ascii) << c.pattern;
    }
}

// The byte search rests on these facts of GBK: no character of it folds onto
// an ASCII letter or is taken by \d, \w or \s (in either library), and none is
// a line separator. Checked over every character that GBK decodes to.
TEST(BytePattern, NoGbkCharacterActsAsAscii) {
    std::u16string wide;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        const std::u16string one = gbkToUtf16(std::string(1, static_cast<char>(lead)));
        wide += one;
        for (int trail = 0x40; trail <= 0xFF; ++trail) {
            const std::u16string two =
                gbkToUtf16(std::string{static_cast<char>(lead), static_cast<char>(trail)});
            if (two.size() == 1) {
                wide += two;
            }
        }
    }
    ASSERT_GT(wide.size(), 20000u);
    for (char16_t u : wide) {
        ASSERT_GE(u, 0x80);
        ASSERT_TRUE(u != 0x2028 && u != 0x2029) << static_cast<int>(u);
    }
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b) {
        bytes += static_cast<char>(b);
    }
    for (const char* pattern : {"[a-z]", "a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p|q|r|s|t|u|v|w|x|y|z",
                                "\\d|\\w|\\s", "[\\d\\w\\s]", "(k)\\1|(s)\\2"}) {
        for (bool ignoreCase : {false, true}) {
            ScriptPattern p = compileScriptPattern(pattern, {.ignoreCase = ignoreCase});
            ASSERT_TRUE(p.wide && p.ascii) << pattern;
            std::vector<int> offsets;
            ASSERT_TRUE(p.wide->searchAll(wide, true, offsets));
            EXPECT_TRUE(offsets.empty())
                << pattern << " matched U+" << std::hex << static_cast<int>(wide[offsets[0]]);
            std::optional<MatchTable> table = searchBytes(*p.ascii, bytes, true);
            ASSERT_TRUE(table);
            EXPECT_EQ(table->count(), 0) << pattern;
        }
    }
}

struct SearchCase {
    const char* pattern;
    std::string subject;
    const char* flags;  // i: ignore case, m: multi-line, g: global
};

// Compares the two ways on one case; false when the pattern has no ASCII form.
bool compareWays(const std::string& pattern, const std::string& subject, bool ignoreCase,
                 bool multiline, bool global) {
    const std::optional<BothWays> ways =
        searchBothWays(pattern, subject, ignoreCase, multiline, global);
    if (!ways) {
        return false;
    }
    EXPECT_EQ(ways->bytes, ways->wide)
        << "pattern " << describe(pattern) << "\nsubject " << describe(subject) << "\nignoreCase "
        << ignoreCase << " multiline " << multiline << " global " << global;
    return true;
}

// Hand-picked cases around two-byte characters whose trail byte reads as
// ASCII: the pieces the byte engine sees that the search over characters
// never does.
TEST(BytePattern, AgreesAroundTrailBytesThatLookLikeAscii) {
    const std::string trailA =
        "\x81"
        "a";  // one character; its trail reads 'a'
    const std::string trailD =
        "\x81"
        "d";
    const std::string badPair =
        "\x81"
        "0";  // U+FFFD then '0'
    const SearchCase cases[] = {
        {"a", trailA + "a" + trailA, "g"},
        {"a+", trailA + "aa" + trailA + "a", "g"},
        {"A", trailA + "a", "ig"},
        {"data-sid=\"(\\d+)\"", trailD + "ata-sid=\"1\" " + trailD + "data-sid=\"22\"", "ig"},
        {"\\d", badPair + "1", "g"},
        {"x*",
         trailA + "\xB0\xA1"
                  "x\x80\xFF",
         "g"},
        {"a*", trailA + "a", "g"},
        {"a?", trailA + "\x81", "g"},
        {"a", trailA + "a", ""},
        // Matches empty without looking at a byte, right after a lead byte.
        {"(?!^)", "a\n" + trailD + "\x81", "mg"},
        {"^a", "\n" + trailA + "\na", "mg"},
        {"a$", trailA + "\n" + "a\n", "mg"},
        {"a(?=b)",
         "a\x81"
         "b"
         "ab",
         "g"},
        {"a(?!b)",
         "a\x81"
         "b"
         "ab",
         "g"},
        {"(a)\\1", trailA + "a" + "aa", "g"},
        {"\\w+",
         "ab" + trailA +
             "cd\x80"
             "e\xFF"
             "f",
         "g"},
        {"\\s", std::string("\x81\n \x81\t", 5), "g"},
        {"",
         "\xB0\xA1"
         "a\x81",
         "g"},
        {"a", std::string("a\0a", 3), "g"},
    };
    for (const SearchCase& c : cases) {
        const std::string_view f = c.flags;
        EXPECT_TRUE(compareWays(c.pattern, c.subject, f.find('i') != f.npos, f.find('m') != f.npos,
                                f.find('g') != f.npos))
            << c.pattern;
    }
}

// Random patterns from the grammar over random GBK subjects.
TEST(BytePattern, AgreesOnRandomPatternsAndSubjects) {
    std::mt19937 rng(20261212u);
    auto pick = [&rng](size_t n) { return static_cast<int>(rng() % n); };
    AsciiPatternGrammar grammar(pick);
    int compared = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string pattern = grammar.pattern();
        const bool ignoreCase = pick(2), multiline = pick(2);
        for (int s = 0; s < 6; ++s) {
            if (!compareWays(pattern, grammar.subject(24), ignoreCase, multiline, pick(4) != 0)) {
                break;
            }
            ++compared;
        }
        if (HasFailure()) {
            return;
        }
    }
    // Enough of the patterns must have taken the byte search to mean anything.
    EXPECT_GT(compared, 4000);
}

// Through the object: the byte search and the fallback answer alike.
TEST(BytePattern, RegexObjectAnswersAlikeEitherWay) {
    const Text subject =
        "\x81"
        "ab1 ab22 \xB0\xA1"
        "AB333";
    RegexObject ascii, wide;
    ASSERT_TRUE(ascii.create("a(b)(\\d+)", subject));
    ASSERT_TRUE(wide.create("a(b)(\\d+)(?:[^\\s\\S])?", subject));  // a class of non-ASCII too
    EXPECT_EQ(renderMatches(ascii), renderMatches(wide));
    EXPECT_EQ(ascii.replace("<$2>"), wide.replace("<$2>"));
}

}  // namespace
}  // namespace kivo::test
