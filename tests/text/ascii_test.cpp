/*
 * Checks parseAsciiDecimal against a table: plain ASCII digits with leading zeros are accepted up
 * to the given maximum. A larger value, a sign, a blank, another character or the empty string
 * gives nullopt.
 */
#include "text/ascii.h"

#include <gtest/gtest.h>

#include <optional>

namespace kivo {
namespace {

TEST(Ascii, DecimalsAreDigitsOnlyAndBounded) {
    struct {
        const char* text;
        int max;
        std::optional<int> value;
    } rows[] = {
        {"0", 10, 0},
        {"0080", 65535, 80},
        {"65535", 65535, 65535},
        {"65536", 65535, std::nullopt},
        {"99999999999999999999", 2147483647, std::nullopt},  // no overflow on the way
        {"2147483647", 2147483647, 2147483647},
        {"", 10, std::nullopt},
        {"-1", 10, std::nullopt},
        {"+1", 10, std::nullopt},
        {" 1", 10, std::nullopt},
        {"1 ", 10, std::nullopt},
        {"1a", 10, std::nullopt},
        {"\xef\xbc\x91", 10, std::nullopt},  // a full-width digit
    };
    for (const auto& r : rows) {
        EXPECT_EQ(parseAsciiDecimal(r.text, r.max), r.value) << r.text;
    }
}

}  // namespace
}  // namespace kivo
