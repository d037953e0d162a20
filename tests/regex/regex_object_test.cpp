/*
 * Drives RegexObject over GBK text. A table of patterns, subjects and flags is checked through
 * renderMatches. Further tests cover answers before any create and at bad indexes, the pattern
 * after quote expansion, and room-number scans. Others check byte positions after every kind of
 * GBK character, and texts cut at a NUL byte. Table subjects are written in UTF-8 and converted
 * with gbk(), while byte-level tests give raw GBK. Matches and groups are numbered from 1, and
 * every position is a byte offset into the GBK subject.
 */
#include "regex/regex_object.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "regex_test_util.h"

namespace kivo::test {
namespace {

// The single group captures the data-sid number. Under the default flags case is ignored, so
// "DATA-SID" matches too.
constexpr const char* kRoomPattern = R"re(data-sid="(\d+)" data-ssid="\d+" data-uid="\d+")re";

// Under default Flags, as the rows show, case is ignored, ^ and $ work per line, and every match
// is found. A row sets only the flags it turns off or on.
struct MatchCase {
    const char* name;
    const char* pattern;  // UTF-8, converted to GBK
    const char* subject;  // UTF-8, converted to GBK
    Flags flags;
    // When false, no matches are expected and the rendered text is empty.
    bool created;
    // renderMatches() of the object: text@byte-position[groups] per match.
    const char* matches;
};

class RegexObjectMatches : public testing::TestWithParam<MatchCase> {};

// Example from RoomMarkersInPageOrder: the first marker spans bytes 0-38. The space, the two-byte
// "中" at 40-41 and a second space put DATA-SID at byte 43. Its group starts ten bytes later, at
// 53; a UTF-8 subject would have given 44.
TEST_P(RegexObjectMatches, AnswersTheMatchesAndTheirPositions) {
    const MatchCase& c = GetParam();
    RegexObject re;
    EXPECT_EQ(createWith(re, gbk(c.pattern), gbk(c.subject), c.flags), c.created);
    EXPECT_EQ(renderMatches(re), c.matches);
}

// Two-byte characters take two bytes of the GBK subject, so positions after
// them run ahead of the character count.
const MatchCase kMatchCases[] = {
    {"IgnoresCaseByDefault", "ab", "xABx", {}, true, "AB@1"},
    {"CaseSensitive", "ab", "xABx", {.caseSensitive = true}, true, ""},
    {"AllMatchesWithGlobal", R"(\d+)", "a1b22c333", {}, true, "1@1 22@3 333@6"},
    {"FirstMatchOnlyWithoutGlobal", R"(\d+)", "a1b22c333", {.global = false}, true, "1@1"},
    {"RoomMarkersInPageOrder",
     kRoomPattern,
     R"(data-sid="7" data-ssid="8" data-uid="9" 中 DATA-SID="12" data-ssid="1" data-uid="2")",
     {},
     true,
     R"(data-sid="7" data-ssid="8" data-uid="9"@0[7@10] )"
     R"(DATA-SID="12" data-ssid="1" data-uid="2"@43[12@53])"},
    {"NothingMatches", "zz", "abc", {}, true, ""},
    {"NonParticipatingGroup", "a(x)?b", "ab", {}, true, "ab@0[-]"},
    {"PositionsInSingleByteText", R"(\d+)", "x=12;y=34", {}, true, "12@2 34@7"},
    {"SecondOfTwoEqualTexts", "a", "aa", {}, true, "a@0 a@1"},
    {"EachGroupAtItsOwnPlace", "(a)(a)", "aa", {}, true, "aa@0[a@0,a@1]"},
    {"PositionAfterTwoByteCharacter", R"(\d)", "中5", {}, true, "5@2"},
    {"GroupsBetweenTwoByteCharacters", "文(.)", "中文字文x", {}, true, "文字@2[字@4] 文x@6[x@8]"},
    {"EmptyMatchesStepOn", "x*", "ab", {}, true, "@0 @1 @2"},
    {"EmptyMatchOfEmptySubject", "x*", "", {}, true, "@0"},
    {"EmptyMatchAfterLongerOne", "a*", "baa", {}, true, "@0 aa@1 @3"},
    {"LazyOptionalStaysEmpty", "a??", "a", {}, true, "@0 @1"},
    {"CaretAtLineStarts", R"(^\w)", "ab\ncd", {}, true, "a@0 c@3"},
    {"CaretAtSubjectStartOnly", R"(^\w)", "ab\ncd", {.multiline = false}, true, "a@0"},
    {"DollarAtSubjectEndOnly", "a$", "a\n", {.multiline = false}, true, ""},
    {"DollarAtLineEnd", "a$", "a\n", {}, true, "a@0"},
    {"LineBoundaryBetweenCrAndLf", "^", "a\r\nb", {}, true, "@0 @2 @3"},
    {"DotStopsAtCarriageReturn", "a.b", "a\rb", {}, true, ""},
    {"DotTakesTwoByteCharacter", "a.b", "a中b", {}, true, "a中b@0"},
    {"BlankClassIsAscii", R"(\s)", "中　文 x", {}, true, " @6"},
    {"LazyQuantifier", "<.+?>", "<a><b>", {}, true, "<a>@0 <b>@3"},
    {"LookAhead", R"(\d+(?=元))", "3元45角6元", {}, true, "3@0 6@7"},
    {"LookAheadGroupReachesPastTheNextMatch",
     "a(?=(.+))",
     "a中a文",
     {},
     true,
     "a@0[中a文@1] a@3[文@4]"},
    {"LookAheadGroupsBetweenTwoByteCharacters",
     "(?=(中+))",
     "中中a中",
     {},
     true,
     "@0[中中@0] @2[中@2] @5[中@5]"},
    {"NegativeLookAhead", R"(\d(?!\d))", "12 3", {}, true, "2@1 3@3"},
    {"BackReference", R"((\w)\1)", "aabcc", {}, true, "aa@0[a@0] cc@3[c@3]"},
    {"BackReferenceIgnoresCase", R"((a)\1)", "aA", {}, true, "aA@0[a@0]"},
    {"UnsetBackReferenceMatchesEmpty", R"((?:(a)|b)\1c)", "bc", {}, true, "bc@0[-]"},
    {"ScriptEscapes", R"(\x41\u4e2d\x4)", "A中x4", {}, true, "A中x4@0"},
    {"OctalWhereNoSuchGroup", R"(a\101)", "aA", {}, true, "aA@0"},
    {"EmptyClassMatchesNothing", "a[]", "a", {}, true, ""},
    {"NegatedEmptyClassMatchesAll", "[^]", "\n", {}, true, "\n@0"},
    {"LiteralBrace", "a{", "a{", {}, true, "a{@0"},
    {"ExpandedQuotes",
     "sid=#引号(\\d+)#引号",
     "sid=\"5\"",
     {.expandQuotes = true},
     true,
     "sid=\"5\"@0[5@5]"},
    {"QuoteMarkerKeptWithoutExpansion", "sid=#引号(\\d+)#引号", "sid=\"5\"", {}, true, ""},
    {"UnclosedGroup", "(ab", "ab", {}, false, ""},
    {"UnopenedGroup", "ab)", "ab", {}, false, ""},
    {"UnclosedClass", "[ab", "ab", {}, false, ""},
    {"ClassRangeOutOfOrder", "[b-a]", "ab", {}, false, ""},
    {"BackslashAtEnd", "ab\\", "ab", {}, false, ""},
    {"NothingToRepeat", "*a", "a", {}, false, ""},
    {"QuantifierOnQuantifier", "a*+", "aa", {}, false, ""},
    {"InlineOptions", "(?i)a", "a", {}, false, ""},
    {"EngineVerbs", "(*LIMIT_MATCH=1)a", "a", {}, false, ""},
};

// Each row is reported under its own name field.
INSTANTIATE_TEST_SUITE_P(Cases, RegexObjectMatches, testing::ValuesIn(kMatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Before any create, every query answers zero or empty, and matchText overwrites the caller's 5
// with -1.
TEST(RegexObject, AnswersNothingBeforeTheFirstCreate) {
    RegexObject re;
    int pos = 5;
    EXPECT_EQ(re.matchCount(), 0);
    EXPECT_EQ(re.submatchCount(), 0);
    EXPECT_EQ(re.matchText(1, &pos), "");
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(re.getPattern(), "");
    EXPECT_EQ(re.replace("x"), "");
}

// "(a)(b)?" over "a a" gives two matches with two groups. Match index 0, 3, negative or extreme
// values fall outside 1..2. Group 0 and groups past 2 also answer "" and -1.
TEST(RegexObject, OutOfRangeIndexesAnswerEmptyAndMinusOne) {
    RegexObject re;
    ASSERT_TRUE(re.create("(a)(b)?", "a a"));
    ASSERT_EQ(re.matchCount(), 2);
    for (int match : {0, 3, -1, INT_MIN, INT_MAX}) {
        int pos = 5;
        EXPECT_EQ(re.matchText(match, &pos), "") << match;
        EXPECT_EQ(pos, -1) << match;
    }
    const std::pair<int, int> groups[] = {{0, 1}, {3, 1}, {1, 0}, {1, 3}, {1, -1}, {1, INT_MAX}};
    for (auto [match, group] : groups) {
        int pos = 5;
        EXPECT_EQ(re.submatchText(match, group, &pos), "") << match << "," << group;
        EXPECT_EQ(pos, -1) << match << "," << group;
    }
}

// Passing no position pointer must still work. "b" has no groups, so group 1 answers "".
TEST(RegexObject, LeavesPositionAloneWhenNotAsked) {
    RegexObject re;
    ASSERT_TRUE(re.create("b", "ab"));
    EXPECT_EQ(re.matchText(1), "b");
    EXPECT_EQ(re.submatchText(1, 1), "");
}

// A rejected create clears the earlier matches, yet getPattern reports the rejected text, not the
// previous "a".
TEST(RegexObject, RejectedPatternKeepsThePatternWritten) {
    RegexObject re;
    ASSERT_TRUE(re.create("a", "a"));
    EXPECT_FALSE(re.create("(a", "a"));
    EXPECT_EQ(re.matchCount(), 0);
    EXPECT_EQ(re.submatchCount(), 0);
    EXPECT_EQ(re.matchText(1), "");
    EXPECT_EQ(re.getPattern(), "(a");
    EXPECT_EQ(re.replace("x"), "");
}

// With expandQuotes, the marker around the group becomes a double quote and getPattern answers the
// expanded form. Without it, the second create keeps the marker as written. An empty subject is
// enough, since only the pattern is checked.
TEST(RegexObject, PatternIsAnsweredAfterQuoteExpansion) {
    RegexObject re;
    re.create("a=#\xD2\xFD\xBA\xC5(\\d)#\xD2\xFD\xBA\xC5", "", /*caseSensitive=*/false,
              /*multiline=*/true, /*global=*/true, /*expandQuotes=*/true);
    EXPECT_EQ(re.getPattern(), "a=\"(\\d)\"");
    re.create("a=#\xD2\xFD\xBA\xC5", "");
    EXPECT_EQ(re.getPattern(), "a=#\xD2\xFD\xBA\xC5");
}

// The rooms are written as 300, 100, 200, so the answers must follow page order, not numeric
// order.
TEST(RegexObject, RoomScanReadsEveryRoomNumberInPageOrder) {
    Text page;
    for (int sid : {300, 100, 200}) {
        std::string n = std::to_string(sid);
        page +=
            gbk("<li>直播间</li><a data-sid=\"" + n + "\" data-ssid=\"" + n + "\" data-uid=\"9\">");
    }
    RegexObject re;
    ASSERT_TRUE(re.create(kRoomPattern, page));
    ASSERT_EQ(re.matchCount(), 3);
    EXPECT_EQ(re.submatchCount(), 1);
    EXPECT_EQ(re.submatchText(1, 1), "300");
    EXPECT_EQ(re.submatchText(2, 1), "100");
    EXPECT_EQ(re.submatchText(3, 1), "200");
}

// GBK bytes written as they stand: texts are cut from the subject itself.
TEST(RegexObject, WorksOnCharactersNotBytes) {
    RegexObject re;
    // 81 64 is one character whose second byte is the code of 'd'.
    ASSERT_TRUE(re.create("d",
                          "\x81\x64"
                          "d"));
    // The 'd' byte inside the pair is not a character of its own, so only the standalone 'd' at
    // byte 2 matches.
    EXPECT_EQ(renderMatches(re), "d@2");
    // An invalid byte is one unknown character and comes back unchanged.
    ASSERT_TRUE(re.create(".",
                          "\xFF"
                          "5"));
    // Starting from -2 shows that matchText writes the position.
    int pos = -2;
    EXPECT_EQ(re.matchText(1, &pos), "\xFF");
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(re.matchText(2, &pos), "5");
    // "5" is at byte 1 because the unknown FF counts as one byte.
    EXPECT_EQ(pos, 1);
}

// Positions count the bytes of every kind of character before them: ASCII,
// pairs (also one whose second byte is ASCII), the single-byte code 80, and
// bytes that decode to U+FFFD (FF, a lone lead, a lead before an invalid
// second byte). Subjects are GBK bytes as they stand.
TEST(RegexObject, PositionsCountTheBytesOfEveryKindOfCharacter) {
    // Example: "\x81\x30" followed by "1". The lead byte 81 before an invalid second byte decodes
    // alone as one byte, so '0' matches at 1 and '1' at 2. After "\xFF", the pair B0 A1 takes
    // bytes 3-4, which puts "2" at 5.
    struct Row {
        const char* name;
        const char* subject;
        const char* matches;
    } rows[] = {
        {"AfterPairs",
         "\xB0\xA1\xB0\xA1"
         "1",
         "1@4"},
        {"AfterAPairWithAsciiSecondByte",
         "\x81\x40"
         "1\x81\x40"
         "2",
         "1@2 2@5"},
        {"AfterByte80",
         "\x80"
         "1\x80\x80"
         "2",
         "1@1 2@4"},
        {"AfterByteFF",
         "\xFF"
         "1\xFF\xB0\xA1"
         "2",
         "1@1 2@5"},
        {"AfterALeadBeforeAnInvalidByte",
         "\x81\x30"
         "1",
         "0@1 1@2"},
        {"AfterALoneLeadAtTheEnd", "1\xB0", "1@0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        RegexObject re;
        // Default flags are global, so every digit in the subject is reported.
        ASSERT_TRUE(re.create(R"(\d)", r.subject));
        EXPECT_EQ(renderMatches(re), r.matches);
    }
}

// A page of many blocks of characters: every position found is the byte
// offset where the marker was written.
TEST(RegexObject, PositionsStayExactOverALongPage) {
    // The fillers mix two-byte text, a pair with an ASCII second byte, FF, byte 80 and ASCII.
    const std::string fillers[] = {gbk("直播间"), "\x81\x40", "\xFF", "\x80", " x ", gbk("号房间")};
    std::string page;
    std::vector<int> written;
    for (int i = 0; i < 3000; ++i) {
        // From one to seven fillers go in per marker, starting at a rotating filler, so markers
        // fall at many different byte alignments.
        for (int f = 0; f <= i % 7; ++f) {
            page += fillers[(i + f) % std::size(fillers)];
        }
        // This is the byte offset where the marker's '<' is written.
        written.push_back(static_cast<int>(page.size()));
        page += "<" + std::to_string(i) + ">";
    }
    RegexObject re;
    ASSERT_TRUE(re.create(R"(<(\d+)>)", page));
    ASSERT_EQ(re.matchCount(), 3000);
    for (int i = 0; i < 3000; ++i) {
        int pos = -2, groupPos = -2;
        ASSERT_EQ(re.matchText(i + 1, &pos), "<" + std::to_string(i) + ">");
        ASSERT_EQ(re.submatchText(i + 1, 1, &groupPos), std::to_string(i));
        ASSERT_EQ(pos, written[i]) << i;
        // The group starts one byte after '<'.
        ASSERT_EQ(groupPos, written[i] + 1) << i;
    }
}

// The embedded NUL is kept in each string_view, so this tests how RegexObject reads its inputs.
TEST(RegexObject, TextsEndAtTheirFirstNulByte) {
    using namespace std::string_view_literals;
    RegexObject re;
    ASSERT_TRUE(re.create("\\d+\0x"sv,
                          "12\0"
                          "34"sv));
    // The pattern is cut at its first NUL, leaving "\d+".
    EXPECT_EQ(re.getPattern(), "\\d+");
    // The subject ends after "12", so "34" is never searched.
    EXPECT_EQ(renderMatches(re), "12@0");
    // The replacement is cut before "tail" as well.
    EXPECT_EQ(re.replace("<$&>\0tail"sv), "<12>");
}

}  // namespace
}  // namespace kivo::test
