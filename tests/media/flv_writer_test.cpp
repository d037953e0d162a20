// FLV framing, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "media/flv_writer.h"

namespace kivo::media::flv {
namespace {

// Each int is truncated to a char, so values such as 0xab can be written as plain numbers.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

TEST(FlvWriter, FileHeader) {
    struct Case {
        const char* what;
        bool audio;
        bool video;
        std::string expected;
    };
    // Byte 4 holds the flags: 0x04 for audio and 0x01 for video. Bytes 5 to 8 give the header size
    // 9, and four zero bytes of previous tag size follow.
    const Case cases[] = {
        {"audio and video", true, true, bytes({'F', 'L', 'V', 1, 0x05, 0, 0, 0, 9, 0, 0, 0, 0})},
        {"video alone", false, true, bytes({'F', 'L', 'V', 1, 0x01, 0, 0, 0, 9, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fileHeader({.audio = c.audio, .video = c.video}), c.expected);
    }
}

TEST(FlvWriter, Tags) {
    struct Case {
        const char* what;
        TagType type;
        std::uint32_t timestampMs;
        std::string body;
        std::string expected;  // header, body, PreviousTagSize
    };
    // The tag header is: type, 24-bit body size, the low 24 timestamp bits, an extended timestamp
    // byte, and a 3-byte stream id of zero. After the body comes a 4-byte size of 11 plus the body
    // length. So 0x01234567 is written as 23 45 67 then 01, and a 0x10203-byte body ends with
    // 0x1020e.
    const Case cases[] = {
        {"video key frame at 0", TagType::video, 0, bytes({0x12, 0xab}),
         bytes({9, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x12, 0xab, 0, 0, 0, 13})},
        {"audio at 83 ms", TagType::audio, 83, bytes({0x36, 1, 2}),
         bytes({8, 0, 0, 3, 0, 0, 83, 0, 0, 0, 0, 0x36, 1, 2, 0, 0, 0, 14})},
        {"timestamp past 24 bits goes on in the extended byte", TagType::video, 0x01234567,
         bytes({0x12}), bytes({9, 0, 0, 1, 0x23, 0x45, 0x67, 0x01, 0, 0, 0, 0x12, 0, 0, 0, 12})},
        {"body size in 24 bits", TagType::audio, 1000, std::string(0x10203, 'x'),
         bytes({8, 0x01, 0x02, 0x03, 0, 0x03, 0xe8, 0, 0, 0, 0}) + std::string(0x10203, 'x') +
             bytes({0, 0x01, 0x02, 0x0e})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The "before" prefix checks that appendTag appends rather than replacing the string.
        std::string out = "before";
        appendTag(out, c.type, c.timestampMs, c.body);
        EXPECT_EQ(out, "before" + c.expected);
    }
}

TEST(FlvWriter, PcmAudioFlags) {
    struct Case {
        int rate;
        int flags;  // format 3, rate code, 16 bits, mono
    };
    for (const Case& c :
         {Case{5512, 0x32}, Case{11025, 0x36}, Case{22050, 0x3a}, Case{44100, 0x3e}}) {
        EXPECT_EQ(pcmMonoAudioFlags(c.rate), c.flags) << c.rate << " Hz";
    }
    // 8000 Hz has no rate code, so it throws.
    EXPECT_THROW(pcmMonoAudioFlags(8000), std::invalid_argument);
}

}  // namespace
}  // namespace kivo::media::flv
