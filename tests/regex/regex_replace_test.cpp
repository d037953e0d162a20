/*
 * Checks RegexObject::replace against script-engine replacement rules. Each row gives pattern,
 * subject, flags and replacement in UTF-8. They are converted to GBK for create and replace, and
 * the result is converted back to UTF-8 for comparison. A final byte-level test shows that bytes
 * outside the matches are copied as they stand.
 */
#include <gtest/gtest.h>

#include <string>

#include "regex/regex_object.h"
#include "regex_test_util.h"

namespace kivo::test {
namespace {

struct ReplaceCase {
    const char* name;
    const char* pattern;  // UTF-8, like the three texts below
    const char* subject;
    Flags flags;
    const char* replacement;
    const char* expected;
};

class RegexObjectReplace : public testing::TestWithParam<ReplaceCase> {};

TEST_P(RegexObjectReplace, ExpandsAsScriptEnginesDo) {
    const ReplaceCase& c = GetParam();
    RegexObject re;
    // The create result is not checked because a rejected pattern must still make replace return
    // the empty text.
    createWith(re, gbk(c.pattern), gbk(c.subject), c.flags);
    EXPECT_EQ(gbkToUtf8(re.replace(gbk(c.replacement))), c.expected);
}

// Worked example: with one group, "$10" is group 1 followed by a literal '0', and "$01" is group
// 1, giving "a0|a|a". For "b" in "abc", $$ gives "$", $` gives "a", $' gives "c", and $x stays
// literal, hence "a$|a|c|$xc".
const ReplaceCase kReplaceCases[] = {
    {"EveryMatchWithGlobal", R"(\d+)", "a1b22", {}, "<$&>", "a<1>b<22>"},
    {"FirstMatchWithoutGlobal", R"(\d+)", "a1b22", {.global = false}, "<$&>", "a<1>b22"},
    {"NoMatchLeavesSubject", "z", "abc", {}, "x", "abc"},
    {"NumberedGroups", R"((\w+)@(\w+))", "x@y", {}, "$2@$1", "y@x"},
    {"TwoDigitsOnlyWhenGroupExists", "(a)", "a", {}, "$10|$01|$1", "a0|a|a"},
    {"TwoDigitGroup", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "abcdefghij", {}, "$10$1", "ja"},
    {"MissingGroupStaysLiteral", "(a)", "a", {}, "$2|$0|$00|$", "$2|$0|$00|$"},
    {"DollarEscapes", "b", "abc", {}, "$$|$`|$'|$x", "a$|a|c|$xc"},
    {"UnsetGroupIsEmpty", "a(x)?", "a", {}, "[$1]", "[]"},
    {"NamedGroup", "(?<n>b)", "abc", {}, "<$<n>|$<m>>", "a<b|>c"},
    {"NamesOnlyWithNamedGroups", "(b)", "abc", {}, "$<n>", "a$<n>c"},
    {"UnclosedName", "(?<n>b)", "abc", {}, "$<n", "a$<nc"},
    {"EmptyMatchesBetweenCharacters", "x*", "ab", {}, "-", "-a-b-"},
    {"TwoByteCharacters", R"(\d)", "中1文2", {}, "「$&」", "中「1」文「2」"},
    {"IgnoresCaseByDefault", "ab", "xABx", {}, "-", "x-x"},
    {"RejectedPatternGivesEmptyText", "(", "abc", {}, "x", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegexObjectReplace, testing::ValuesIn(kReplaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// FF is one unknown character and 81 64 is one pair, so \d finds only "1".
TEST(RegexObjectReplaceBytes, KeepsBytesOutsideTheMatches) {
    RegexObject re;
    ASSERT_TRUE(re.create("\\d",
                          "\xFF"
                          "1\x81\x64"));
    // The unknown byte and the pair come back as the original bytes on either side of the replaced
    // digit.
    EXPECT_EQ(re.replace("#"), "\xFF#\x81\x64");
    EXPECT_EQ(re.matchCount(), 1);
}

}  // namespace
}  // namespace kivo::test
