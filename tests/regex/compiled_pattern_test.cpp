// Subjects that the GBK conversion never yields, given to the engine directly:
// whatever reaches it must neither crash nor stall.
#include "regex/compiled_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo {
namespace {

TEST(CompiledPattern, IllFormedUtf16MatchesAroundTheBadUnits) {
    auto compiled = CompiledPattern::compile(u"[^]", false);
    ASSERT_NE(compiled, nullptr);
    const std::u16string subject = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00)};
    std::vector<int> offsets;
    ASSERT_TRUE(compiled->searchAll(subject, true, offsets));
    EXPECT_EQ(offsets, (std::vector<int>{0, 1, 2, 3}));
}

TEST(CompiledPattern, EmptyMatchesStepOverSurrogatePairs) {
    auto compiled = CompiledPattern::compile(u"", false);
    ASSERT_NE(compiled, nullptr);
    const std::u16string subject = {u'a', char16_t(0xD83D), char16_t(0xDE00)};
    std::vector<int> offsets;
    ASSERT_TRUE(compiled->searchAll(subject, true, offsets));
    EXPECT_EQ(offsets, (std::vector<int>{0, 0, 1, 1, 3, 3}));
}

}  // namespace
}  // namespace kivo
