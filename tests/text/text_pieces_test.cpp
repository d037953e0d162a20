/*
 * Table tests for the quote-aware text pieces. textBetween is driven by named BetweenRow rows
 * through a parameterized suite whose test names come from each row's name. headerValue and
 * expandQuoteMarkers are checked with small inline tables. The quoteWord marker rows show that "#"
 * followed by quoteWord stands for one double quote, both in markers and on its own.
 */
#include "text/text_pieces.h"

#include <gtest/gtest.h>

#include <string>

#include "support/named_rows.h"

namespace kivo {
namespace {

// GBK for the word "quote mark"; "#" before it stands for a double quote.
constexpr const char* quoteWord = "\xd2\xfd\xba\xc5";

// The leading string in each row initializer fills the test::NamedRow base, and the lambda at the
// end of the instantiation turns that name into the test's name.
struct BetweenRow : test::NamedRow {
    std::string text, left, right;
    // 1-based like findText: in the Start row, 4 skips the first "x=" at byte 1, so the cut is
    // taken after the second one.
    int start;
    bool ignoreCase;
    const char* expected;
};
class TextBetween : public testing::TestWithParam<BetweenRow> {};

TEST_P(TextBetween, CutsBetweenMarkers) {
    const BetweenRow& r = GetParam();
    EXPECT_EQ(textBetween(r.text, r.left, r.right, r.start, r.ignoreCase), r.expected);
}

// Rows expecting "" cover a missing left marker, a right marker found only before the left one,
// and markers that touch, as with User-Agent followed directly by CRLF.
INSTANTIATE_TEST_SUITE_P(
    Table, TextBetween,
    testing::Values(
        BetweenRow{"NoRightAfterLeft", "a=1;b=2", "b=", ";", 0, false, ""},
        BetweenRow{"FirstLeftFirstRightAfterIt", "x;a=1;b=2;", "a=", ";", 0, false, "1"},
        BetweenRow{"MissingLeft", "a=1;", "z=", ";", 0, false, ""},
        BetweenRow{"RightOnlyBeforeLeft", "b;a=1", "a=", ";", 0, false, ""},
        BetweenRow{"MarkersTouch", "User-Agent:\r\nX: 1", "User-Agent:", "\r\n", 0, false, ""},
        BetweenRow{"Start", "x=1;x=2;", "x=", ";", 4, false, "2"},
        BetweenRow{"ExactCase", "A=1;", "a=", ";", 0, false, ""},
        BetweenRow{"IgnoreCase", "A=1;", "a=", ";", 0, true, "1"},
        BetweenRow{"QuoteWord", "<a id=\"v1\" name=\"v2\">", std::string("name=#") + quoteWord,
                   std::string("#") + quoteWord, 0, false, "v2"},
        BetweenRow{"QuoteWordInBothMarkers", "say \"hi\" now", std::string("#") + quoteWord,
                   std::string("#") + quoteWord, 0, false, "hi"}),
    [](const testing::TestParamInfo<BetweenRow>& info) { return std::string(info.param.name); });

// Only the first colon splits the line, as the URL row shows. Blanks are trimmed at both ends, but
// the trailing tab survives, so only spaces are stripped. A line with no colon gives "".
TEST(TextHeaderValue, TakesTheTrimmedTextAfterTheFirstColon) {
    struct {
        const char* line;
        const char* value;
    } rows[] = {
        {"Location: /next", "/next"},
        {"Location:/next  ", "/next"},
        {"Location: http://h/x:1", "http://h/x:1"},
        {"X-Empty:", ""},
        {"no colon here", ""},
        {"\tTab: v\t", "v\t"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(headerValue(r.line), r.value) << r.line;
    }
}

// Only the whole "#"+quoteWord pair is replaced; a lone "#" or a lone quoteWord passes through
// unchanged.
TEST(TextQuoteMarkers, EachBecomesOneDoubleQuote) {
    EXPECT_EQ(expandQuoteMarkers(std::string("a=#") + quoteWord + "x#" + quoteWord), "a=\"x\"");
    EXPECT_EQ(expandQuoteMarkers("#"), "#");
    EXPECT_EQ(expandQuoteMarkers(quoteWord), quoteWord);
}

}  // namespace
}  // namespace kivo
