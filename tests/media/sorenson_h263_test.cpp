// The bits of a Spark picture that a decoder reads before it reaches the
// picture itself; the pictures are checked by decoding them (ffmpeg test).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "media/bit_writer.h"
#include "media/sorenson_h263.h"

namespace kivo::media {
namespace {

// The bits written, as '0' and '1'.
std::string bitText(BitWriter& writer) {
    const auto count = writer.bitCount();
    const std::string bytes = writer.finish();
    std::string bits;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i / 8]);
        bits += (byte >> (7 - i % 8)) & 1 ? '1' : '0';
    }
    return bits;
}

// Expected bits are written field by field, blanks between fields.
std::string withoutBlanks(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != ' ') {
            out += c;
        }
    }
    return out;
}

TEST(SparkPictureHeader, FieldsInOrder) {
    struct Case {
        const char* what;
        SparkPictureHeader header;
        const char* bits;  // start, version, TR, size (and custom size), type, deblock, Q, extra
    };
    const Case cases[] = {
        {"320x240 has a size code of its own",
         {320, 240, 5, 4},
         "00000000000000001 00000 00000101 101 00 0 00100 0"},
        {"CIF", {352, 288, 0, 1}, "00000000000000001 00000 00000000 010 00 0 00001 0"},
        {"small custom size in 8 bits each",
         {96, 64, 255, 31},
         "00000000000000001 00000 11111111 000 01100000 01000000 00 0 11111 0"},
        {"large custom size in 16 bits each, temporal reference wraps",
         {640, 480, 257, 8},
         "00000000000000001 00000 00000001 001 0000001010000000 0000000111100000 00 0 01000 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter writer;
        writeSparkIntraHeader(writer, c.header);
        EXPECT_EQ(bitText(writer), withoutBlanks(c.bits));
    }
}

TEST(SparkCoefficient, EscapeCodes) {
    struct Case {
        const char* what;
        bool last;
        int run;
        int level;
        const char* bits;  // escape, LAST, RUN, LEVEL
    };
    const Case cases[] = {
        {"first coefficient, level 1", false, 0, 1, "0000011 0 000000 00000001"},
        {"last one, negative level in two's complement", true, 5, -1, "0000011 1 000101 11111111"},
        {"longest run, lowest level", false, 62, -127, "0000011 0 111110 10000001"},
        {"level above 127 is cut", true, 0, 200, "0000011 1 000000 01111111"},
        {"-128 is not a level: cut to -127", false, 3, -128, "0000011 0 000011 10000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter writer;
        writeEscapedCoefficient(writer, c.last, c.run, c.level);
        EXPECT_EQ(bitText(writer), withoutBlanks(c.bits));
    }
}

TEST(SparkPicture, RefusesWhatItCannotCode) {
    EXPECT_THROW(encodeSparkIntraPicture(YuvPicture(40, 32, {}), 0, 4), std::invalid_argument);
    EXPECT_THROW(encodeSparkIntraPicture(YuvPicture(32, 32, {}), 0, 0), std::invalid_argument);
    EXPECT_THROW(encodeSparkIntraPicture(YuvPicture(32, 32, {}), 0, 32), std::invalid_argument);
}

}  // namespace
}  // namespace kivo::media
