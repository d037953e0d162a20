// Patterns that would backtrack for ages must end as a failed create, and
// inputs that stretch the engine must not bring the process down.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "regex/regex_object.h"

namespace kivo {
namespace {

using Clock = std::chrono::steady_clock;

// Not a speed check: only proves that the call comes back at all.
constexpr auto kGenerousDeadline = std::chrono::seconds(20);

TEST(RegexObjectLimits, CatastrophicBacktrackingFailsTheCreate) {
    RegexObject re;
    const auto begin = Clock::now();
    EXPECT_FALSE(re.create("(a+)+$", std::string(40, 'a') + "b"));
    EXPECT_LT(Clock::now() - begin, kGenerousDeadline);
    EXPECT_EQ(re.matchCount(), 0);
    EXPECT_EQ(re.matchText(1), "");
    EXPECT_EQ(re.replace("x"), "");
    EXPECT_EQ(re.getPattern(), "(a+)+$");
    // The object stays usable.
    EXPECT_TRUE(re.create("(a+)+$", "aab"));
    EXPECT_EQ(re.matchCount(), 0);
    EXPECT_TRUE(re.create("(a+)+$", "baa"));
    EXPECT_EQ(re.matchText(1), "aa");
}

TEST(RegexObjectLimits, LongSubjectsStayWithinTheLimits) {
    const std::string big(4 << 20, 'a');
    RegexObject re;
    const auto begin = Clock::now();
    // One simple search over a long subject is not a runaway.
    ASSERT_TRUE(re.create("b", big));
    EXPECT_EQ(re.matchCount(), 0);
    ASSERT_TRUE(re.create("a+$", big, /*caseSensitive=*/false, /*multiline=*/true,
                          /*global=*/false));
    EXPECT_EQ(re.matchText(1).size(), big.size());
    // A lazy scan takes a few steps per character: the limit grows with the subject.
    ASSERT_TRUE(re.create("<b>[\\s\\S]*?</b>", "<b>" + big + "</b>"));
    EXPECT_EQ(re.matchText(1).size(), big.size() + 7);
    // Every iteration of an alternation keeps a backtracking entry; such a
    // search either completes or fails cleanly, it must not crash.
    bool created = re.create("(?:a|b)*c", big);
    EXPECT_EQ(re.matchCount(), 0) << created;
    // One empty match per position.
    ASSERT_TRUE(re.create("x*", big));
    EXPECT_EQ(re.matchCount(), static_cast<int>(big.size()) + 1);
    EXPECT_LT(Clock::now() - begin, kGenerousDeadline);
}

// The limits bind a global search as a whole: each match below is preceded by
// backtracking just short of what one call may spend, which used to add up to
// minutes over a few dozen kilobytes (a time-out of fuzz/regex_fuzz).
TEST(RegexObjectLimits, GlobalSearchesShareOneBudget) {
    std::string runs;
    for (int i = 0; i < 2000; ++i) {
        runs += std::string(22, 'a') + "X";
    }
    struct Row {
        const char* rule;
        std::string pattern, subject;
        bool created;
        int matches;
    };
    const Row rows[] = {
        {"near-limit backtracking before every match fails the create", "(a+)+b|.", runs, false, 0},
        {"cheap matches never run out", "a|X", runs, true, static_cast<int>(runs.size())},
        {"one costly match still succeeds", "(a+)+b|X", std::string(20, 'a') + "X", true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        RegexObject re;
        const auto begin = Clock::now();
        EXPECT_EQ(re.create(row.pattern, row.subject), row.created);
        EXPECT_LT(Clock::now() - begin, kGenerousDeadline);
        EXPECT_EQ(re.matchCount(), row.matches);
    }
}

}  // namespace
}  // namespace kivo
