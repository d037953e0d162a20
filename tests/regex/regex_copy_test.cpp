/*
 * Checks that a copy or assignment of a RegexObject gives the same matches, pattern and replace
 * results as its source, and that the two then stay independent. Deleting, re-creating or
 * self-assigning one side leaves the other's answers as they were. SetUp builds the source with
 * one group that always takes part and one optional group.
 */
#include <gtest/gtest.h>

#include "regex/regex_object.h"
#include "regex_test_util.h"

namespace kivo::test {
namespace {

class RegexObjectCopy : public testing::Test {
  protected:
    // "(\d)(x)?" over "a1b2" finds "1" at byte 1 and "2" at byte 3, and (x) never takes part,
    // which renders as "-".
    void SetUp() override { ASSERT_TRUE(original.create("(\\d)(x)?", "a1b2")); }

    static void expectOriginalState(const RegexObject& re) {
        EXPECT_EQ(renderMatches(re), "1@1[1@1,-] 2@3[2@3,-]");
        EXPECT_EQ(re.getPattern(), "(\\d)(x)?");
        EXPECT_EQ(re.replace("<$1>"), "a<1>b<2>");
    }

    RegexObject original;
};

TEST_F(RegexObjectCopy, AnswersAsTheOriginal) {
    RegexObject copy(original);
    expectOriginalState(copy);
    RegexObject assigned;
    assigned = original;
    expectOriginalState(assigned);
}

TEST_F(RegexObjectCopy, OutlivesTheOriginal) {
    // The source is deleted before the copy is read, so the copy's answers cannot depend on the
    // source still existing.
    auto* heap = new RegexObject(original);
    RegexObject copy(*heap);
    delete heap;
    expectOriginalState(copy);
}

TEST_F(RegexObjectCopy, LaterCreateOnEitherSideLeavesTheOtherAlone) {
    RegexObject copy(original);
    ASSERT_TRUE(copy.create("z", "zz"));
    expectOriginalState(original);
    // A failed create on the original, made after the copy's own create, must not disturb the
    // copy's "z" results.
    EXPECT_FALSE(original.create("(", "q"));
    EXPECT_EQ(renderMatches(copy), "z@0 z@1");
    EXPECT_EQ(copy.getPattern(), "z");
}

TEST_F(RegexObjectCopy, AssignmentReplacesEarlierState) {
    RegexObject other;
    ASSERT_TRUE(other.create("q", "qqq"));
    other = original;
    expectOriginalState(other);
    // Assigning a fresh object brings back the answers given before any create.
    other = RegexObject();
    EXPECT_EQ(other.matchCount(), 0);
    EXPECT_EQ(other.getPattern(), "");
    const RegexObject& self = original;
    original = self;
    expectOriginalState(original);
}

}  // namespace
}  // namespace kivo::test
