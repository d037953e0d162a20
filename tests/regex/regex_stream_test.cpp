// A text searched piece by piece as it arrives must give what RegexObject
// gives over the whole text, however the text is cut, while holding only
// what a later match may still need.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ascii_pattern_grammar.h"
#include "regex_test_util.h"
#include "stream_ways.h"

namespace kivo::test {
namespace {

struct StreamCase {
    const char* name;
    std::string pattern;
    std::string subject;
    Flags flags;
};

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Cases where a cut between pieces could change the answer: matches that more
// bytes would extend, lookbehinds and assertions reaching back over dropped
// bytes, two-byte characters cut in half, the end of the text.
TEST(RegexStream, AnswersAsTheWholeTextHoweverItIsCut) {
    const std::string filler = repeat("\xD6\xD0xy ", 4000);  // 20 kB of text without a match
    const StreamCase cases[] = {
        {"room markers",
         R"re(data-sid="(\d+)" data-ssid="\d+" data-uid="\d+")re",
         repeat("<i data-sid=\"12\" data-ssid=\"34\" data-uid=\"5\">\xB7\xBF", 300),
         {}},
        {"greedy run at a cut", "(a+)(b?)", repeat("aaab aaa", 500), {}},
        {"lookbehind: searched whole", "(?<=xy z)(\\d)", filler + "xy z1 xy z2" + filler, {}},
        {"a later match behind a partial one", "(a[ b]*z|b)", repeat("a b b b z ", 300), {}},
        {"word boundary", "\\b(\\w)", filler + "ab cd", {}},
        {"line starts and ends", "^(\\w+)$", repeat("ab\ncd\r\n", 700), {}},
        {"trail bytes that read as ASCII",
         "(a)",
         repeat("\x81"
                "a"
                "a",
                2000),
         {}},
        {"empty matches", "(x*)", repeat("\xB0\xA1x", 1000), {}},
        {"first match only", "(\\d+)", filler + "123 456", {.global = false}},
        {"text ends at a NUL", "(\\d)", "1 2" + std::string(1, '\0') + "3", {}},
        {"case folded", "(AB)", repeat("ab aB Ab", 300), {}},
        {"not ASCII alone: searched whole", "(.)\xD6\xD0", filler, {}},
        {"rejected", "(", filler, {}},
        {"backtracking beyond the limits", "(a+)+b", repeat("a", 40), {}},
        {"a call beyond its first attempt", "((?:ab)*)c", repeat("ab", 3000) + "c", {}},
    };
    const std::vector<std::vector<size_t>> cuts = {{1}, {2, 3}, {5}, {7, 1, 64}, {4096}, {65536}};
    for (const StreamCase& c : cases) {
        const std::string expected = renderObject(c.pattern, c.subject, c.flags);
        for (const std::vector<size_t>& pieces : cuts) {
            EXPECT_EQ(feedStream(c.pattern, c.subject, c.flags, pieces).rendered, expected)
                << c.name << ", pieces of " << pieces.front();
        }
    }
}

// A page of many markers is held only a piece or two at a time.
TEST(RegexStream, HoldsLittleOfALongText) {
    const std::string page = repeat(
        "<li data-sid=\"100\" data-ssid=\"1\" data-uid=\"2\">\xB7\xBF\xBC\xE4</li>\n"
        "\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4 text text text\n",
        40000);
    const std::string pattern = R"re(data-sid="(\d+)" data-ssid="\d+" data-uid="\d+")re";
    const Fed fed = feedStream(pattern, page, {}, {65536});
    EXPECT_EQ(fed.rendered, renderObject(pattern, page, {}));
    EXPECT_LT(fed.mostHeld, 3u * 65536) << "of " << page.size();
}

// Random patterns from the grammar over random GBK subjects, cut at random.
TEST(RegexStream, AgreesOnRandomPatternsAndCuts) {
    std::mt19937 rng(20261213u);
    auto pick = [&rng](size_t n) { return static_cast<int>(rng() % n); };
    AsciiPatternGrammar grammar(pick);
    for (int i = 0; i < 3000 && !HasFailure(); ++i) {
        const std::string pattern = grammar.pattern();
        const Flags flags{
            .caseSensitive = pick(2) == 0, .multiline = pick(2) == 0, .global = pick(4) != 0};
        std::string subject;
        for (int s = 0, pieces = 1 + pick(6); s < pieces; ++s) {
            subject += grammar.subject(40);
        }
        const std::vector<size_t> cuts = {static_cast<size_t>(1 + pick(9)),
                                          static_cast<size_t>(1 + pick(3))};
        EXPECT_EQ(feedStream(pattern, subject, flags, cuts).rendered,
                  renderObject(pattern, subject, flags))
            << "pattern " << pattern << "\nsubject size " << subject.size();
    }
}

}  // namespace
}  // namespace kivo::test
