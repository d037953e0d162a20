#include "http/cookies.h"

#include <gtest/gtest.h>

#include "support/named_rows.h"

namespace kivo {
namespace {

TEST(HttpCookieName, IsTheTrimmedTextBeforeTheFirstEqualsSign) {
    struct {
        const char* entry;
        const char* name;
    } rows[] = {
        {"a=1", "a"}, {" a =1=2", "a"}, {"flag", "flag"}, {" flag ", "flag"}, {"=v", ""}, {"", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(cookieName(r.entry), r.name) << r.entry;
    }
}

TEST(HttpHasCookieName, ComparesWholeNamesExactly) {
    EXPECT_FALSE(hasCookieName({}, "a"));
    EXPECT_TRUE(hasCookieName({"b=1", " a=2"}, "a"));
    EXPECT_FALSE(hasCookieName({"ab=1", "A=2"}, "a"));
    EXPECT_TRUE(hasCookieName({"x=1", ""}, ""));
}

struct MergeRow : test::NamedRow {
    const char* cookies;
    const char* newCookies;
    const char* merged;
    const char* newAfter;
};
class HttpMergeCookies : public testing::TestWithParam<MergeRow> {};

TEST_P(HttpMergeCookies, PutsNewFirstThenUnnamedOld) {
    const MergeRow& r = GetParam();
    Text cookies = r.cookies;
    Text fresh = r.newCookies;
    EXPECT_EQ(mergeCookies(cookies, fresh), r.merged);
    EXPECT_EQ(cookies, r.merged);
    EXPECT_EQ(fresh, r.newAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpMergeCookies,
    testing::Values(MergeRow{"ResponseOverridesAndDeletes", "a=1; b=2", "b=3; c=deleted",
                             "b=3; a=1", "b=3;c=deleted"},
                    MergeRow{"BothEmpty", "", "", "", ""},
                    MergeRow{"OnlyFirstOldOfOneName", "a=1; a=2; b=3", "", "a=1; b=3", ""},
                    MergeRow{"NewDuplicatesStay", "", "x=1; x=2", "x=1; x=2", "x=1;x=2"},
                    MergeRow{"OldDeletedDropped", "a=deleted; b=1", "", "b=1", ""},
                    MergeRow{"BlanksRemoved", "a = 1", "b = 2", "b=2; a=1", "b=2"},
                    MergeRow{"FullWidthBlankRemoved",
                             "a=1;\xa1\xa1"
                             "b=2",
                             "", "a=1; b=2", ""},
                    MergeRow{"EmptyEntryKept", "", ";b=2", "; b=2", ";b=2"},
                    MergeRow{"DeletedOnlyAtTheEnd", "a=deletedX", "", "a=deletedX", ""}),
    [](const testing::TestParamInfo<MergeRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivo
