// GbkPositions maps UTF-16 unit indexes back to GBK byte offsets from the
// units alone; the conversion's own per-unit offsets are the reference.
#include "regex/gbk_positions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "text/codepage.h"

namespace kivo {
namespace {

// Every unit's byte offset through GbkPositions, in the given order of units.
std::vector<int> mappedOffsets(std::u16string_view units, const std::vector<size_t>& order) {
    GbkPositions positions(units);
    std::vector<int> offsets(units.size() + 1, -1);
    for (size_t unit : order) {
        offsets[unit] = static_cast<int>(positions.byteOffset(unit));
    }
    return offsets;
}

std::vector<size_t> ascending(size_t count) {
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) {
        order[i] = i;
    }
    return order;
}

// The rule that a unit alone tells its byte count must hold for every pair of
// bytes, valid or not, and for every byte on its own.
TEST(GbkPositions, AgreeWithTheConversionForEveryTwoBytes) {
    for (int first = 0; first <= 0xFF; ++first) {
        for (int second = 0; second <= 0xFF; ++second) {
            const std::string gbk{static_cast<char>(first), static_cast<char>(second)};
            std::vector<int> expected;
            const std::u16string units = gbkToUtf16(gbk, &expected);
            ASSERT_EQ(mappedOffsets(units, ascending(units.size() + 1)), expected)
                << "bytes " << first << " " << second;
        }
        const std::string one(1, static_cast<char>(first));
        std::vector<int> expected;
        const std::u16string units = gbkToUtf16(one, &expected);
        ASSERT_EQ(mappedOffsets(units, ascending(units.size() + 1)), expected) << first;
    }
}

// A long text of every kind of character, so that lookups cross many blocks,
// looked up left to right, right to left and at random.
TEST(GbkPositions, AgreeWithTheConversionOverALongMixedText) {
    const std::string pieces[] = {"a",
                                  "<p class=\"x\">",
                                  "\xB0\xA1",
                                  "\x81\x40",
                                  "\xFF",
                                  "\x81",
                                  "\x80",
                                  "\xA3\xBA",
                                  std::string(1, '\0'),
                                  "\xD6\xD0\xCE\xC4\xD7\xD6"};
    std::mt19937 rng(7);
    std::string gbk;
    while (gbk.size() < 40'000) {
        gbk += pieces[rng() % std::size(pieces)];
    }
    std::vector<int> expected;
    const std::u16string units = gbkToUtf16(gbk, &expected);
    std::vector<size_t> order = ascending(units.size() + 1);
    EXPECT_EQ(mappedOffsets(units, order), expected) << "left to right";
    std::reverse(order.begin(), order.end());
    EXPECT_EQ(mappedOffsets(units, order), expected) << "right to left";
    std::shuffle(order.begin(), order.end(), rng);
    EXPECT_EQ(mappedOffsets(units, order), expected) << "at random";
}

TEST(GbkPositions, MapTheOffsetsOfAMatchWhateverTheirOrder) {
    // "中a文b": units 0..4, bytes 0, 2, 3, 5, 6.
    const std::u16string units = gbkToUtf16(
        "\xD6\xD0"
        "a\xCE\xC4"
        "b");
    struct Row {
        const char* name;
        std::vector<int> offsets, bytes;
    } rows[] = {
        {"InOrder", {0, 2, 1, 2}, {0, 3, 2, 3}},
        {"GroupBeyondTheMatchEnd", {1, 2, 2, 4}, {2, 3, 3, 6}},
        {"GroupThatTookNoPart", {3, 4, -1, -1}, {5, 6, -1, -1}},
        {"GroupBeforeTheMatchStart", {3, 4, 0, 1}, {5, 6, 0, 2}},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        GbkPositions positions(units);
        positions.toByteOffsets(r.offsets);
        EXPECT_EQ(r.offsets, r.bytes);
    }
}

TEST(GbkPositions, CountPairUnitsAtEveryLength) {
    // Two-byte characters, ASCII, U+FFFD and the euro sign of byte 80 mixed;
    // every length exercises the wide count and its scalar rest.
    const std::string gbk =
        "\xB0\xA1x\xFF\x80\xA3\xBA\x81\x40zz\xB0\xA1\xB0\xA1\x81\xFF\xB0\xA1\xB0\xA1\xB0\xA1\xB0";
    const std::u16string units = gbkToUtf16(gbk);
    std::vector<int> offsets;
    gbkToUtf16(gbk, &offsets);
    for (size_t n = 0; n <= units.size(); ++n) {
        // Bytes spanned less units counted: one more byte per pair.
        const size_t expected = static_cast<size_t>(offsets[n]) - n;
        EXPECT_EQ(countPairUnits(units.data(), n), expected) << n;
    }
}

}  // namespace
}  // namespace kivo
