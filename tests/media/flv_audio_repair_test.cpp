// The FLV sound repair on streams Debian's ffmpeg makes: sound the emulator
// plays goes on byte for byte; any other sound comes out as 44.1 kHz PCM
// holding the same tone, tag for tag at the same times, with the picture
// untouched; broken and hostile streams neither crash it nor make it hold
// or give more than its bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "media/flv_audio_repair.h"
#include "media/flv_reader.h"
#include "media/flv_sound.h"
#include "media/flv_writer.h"
#include "support/child_process.h"
#include "support/peer_tools.h"
#include "support/pulse_sink.h"
#include "support/test_streams.h"

namespace kivo::media::flv {
namespace {

constexpr int seconds = 2;
constexpr auto audioTag = static_cast<std::uint8_t>(TagType::audio);

struct TagCopy {
    std::uint8_t type;
    std::uint32_t timestampMs;
    std::string body;
};

std::vector<TagCopy> tagsOf(const std::string& flv, std::string* failure = nullptr) {
    Reader reader;
    reader.feed(flv);
    std::vector<TagCopy> tags;
    while (const std::optional<Tag> tag = reader.next()) {
        tags.push_back({tag->type, tag->timestampMs, std::string(tag->body)});
    }
    if (failure) {
        *failure = reader.failure();
    }
    return tags;
}

// The stream through a repair in pieces of pieceBytes.
std::string repaired(AudioRepair& repair, const std::string& flv, std::size_t pieceBytes) {
    std::string out;
    for (std::size_t at = 0; at < flv.size(); at += pieceBytes) {
        repair.push(std::string_view(flv).substr(at, pieceBytes), out);
    }
    return out;
}

std::string toneFlv(const char* encoder, int rate, int channels) {
    std::string why;
    std::string flv = test::toneFlv(encoder, rate, channels, seconds, why);
    if (flv.empty()) {
        ADD_FAILURE() << why;
    }
    return flv;
}

struct FormatCase {
    const char* name;
    const char* encoder;
    int rate;
    int channels;
    bool repaired;
};

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, SoundTheEmulatorPlaysGoesOnAsItCameAnyOtherAsPcm) {
    KIVO_REQUIRE_PEER_TOOL(!test::findProgram("ffmpeg").empty(), "ffmpeg");
    const FormatCase& c = GetParam();
    const std::string flv = toneFlv(c.encoder, c.rate, c.channels);
    ASSERT_FALSE(flv.empty());
    AudioRepair repair;
    const std::string out = repaired(repair, flv, 1000);
    EXPECT_EQ(repair.repairing(), c.repaired) << repair.passThroughReason();
    if (!c.repaired) {
        EXPECT_EQ(out, flv);
        return;
    }
    EXPECT_EQ(repair.droppedTags(), 0) << repair.lastDropReason();
    std::string failure;
    const std::vector<TagCopy> in = tagsOf(flv);
    const std::vector<TagCopy> got = tagsOf(out, &failure);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(out.substr(0, 13), flv.substr(0, 13));
    // The picture and the script data as they were, in their order.
    std::vector<TagCopy> inOther;
    std::vector<TagCopy> gotOther;
    std::vector<std::uint32_t> inSoundTimes;
    std::string pcm;
    std::uint32_t lastSoundMs = 0;
    for (const TagCopy& tag : in) {
        (tag.type == audioTag ? (void)inSoundTimes.push_back(tag.timestampMs)
                              : inOther.push_back(tag));
    }
    for (const TagCopy& tag : got) {
        if (tag.type != audioTag) {
            gotOther.push_back(tag);
            continue;
        }
        const auto flags = static_cast<unsigned char>(tag.body[0]);
        ASSERT_EQ(flags, 0x3e | (c.channels == 2 ? 1 : 0));
        // Each at the time of a tag it came from, in order.
        EXPECT_TRUE(std::find(inSoundTimes.begin(), inSoundTimes.end(), tag.timestampMs) !=
                    inSoundTimes.end())
            << tag.timestampMs;
        EXPECT_GE(tag.timestampMs, lastSoundMs);
        lastSoundMs = tag.timestampMs;
        for (std::size_t i = 1; i + 1 < tag.body.size(); i += 2 * c.channels) {
            pcm.append(tag.body, i, 2);  // the first channel
        }
    }
    ASSERT_EQ(gotOther.size(), inOther.size());
    for (std::size_t i = 0; i < inOther.size(); ++i) {
        EXPECT_EQ(gotOther[i].type, inOther[i].type);
        EXPECT_EQ(gotOther[i].timestampMs, inOther[i].timestampMs);
        EXPECT_EQ(gotOther[i].body, inOther[i].body);
    }
    // The whole tone, at its pitch.
    std::vector<std::int16_t> samples(pcm.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[2 * i]) |
                                               static_cast<unsigned char>(pcm[2 * i + 1]) << 8);
    }
    // Give or take an AAC frame and the decoder's start.
    EXPECT_NEAR(double(samples.size()) / AudioRepair::outputRate, seconds, 0.3);
    EXPECT_GT(test::rmsOf(samples), 5000);
    EXPECT_NEAR(test::toneFrequencyOf(samples, AudioRepair::outputRate), test::toneHz, 5);
}

// The formats, rates and channels FLV holds, and what the emulator plays.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTest,
    ::testing::Values(FormatCase{"Pcm44kStereo", "pcm_s16le", 44100, 2, false},
                      FormatCase{"Adpcm22kMono", "adpcm_swf", 22050, 1, false},
                      FormatCase{"Mp344kStereo", "libmp3lame", 44100, 2, false},
                      FormatCase{"Nellymoser11kMono", "nellymoser", 11025, 1, false},
                      FormatCase{"Nellymoser8kMono", "nellymoser", 8000, 1, true},
                      FormatCase{"Nellymoser16kMono", "nellymoser", 16000, 1, true},
                      FormatCase{"Speex16kMono", "libspeex", 16000, 1, true},
                      FormatCase{"Aac44kStereo", "aac", 44100, 2, false},
                      FormatCase{"Aac22kMono", "aac", 22050, 1, false},
                      FormatCase{"Aac8kStereo", "aac", 8000, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A tag of the stream made anew from body, with the same type and time.
void appendLike(std::string& out, const TagCopy& tag, std::string_view body) {
    appendTag(out, static_cast<TagType>(tag.type), tag.timestampMs, body);
}

std::string rebuilt(const std::string& flv, const std::vector<TagCopy>& tags) {
    std::string out = flv.substr(0, 13);
    for (const TagCopy& tag : tags) {
        appendLike(out, tag, tag.body);
    }
    return out;
}

TEST(AudioRepairTest, ABrokenSoundTagIsDroppedAndTheRestRepaired) {
    KIVO_REQUIRE_PEER_TOOL(!test::findProgram("ffmpeg").empty(), "ffmpeg");
    const std::string flv = toneFlv("libspeex", 16000, 1);
    ASSERT_FALSE(flv.empty());
    std::vector<TagCopy> tags = tagsOf(flv);
    int broken = 0;
    for (TagCopy& tag : tags) {
        // Every fifth Speex frame: garbage after its flags.
        if (tag.type == audioTag && tag.body.size() > 8 && ++broken % 5 == 0) {
            std::fill(tag.body.begin() + 1, tag.body.end(), '\xff');
        }
    }
    AudioRepair repair;
    const std::string out = repaired(repair, rebuilt(flv, tags), 4096);
    EXPECT_TRUE(repair.repairing()) << repair.passThroughReason();
    EXPECT_GT(repair.droppedTags(), 0);
    EXPECT_NE(repair.lastDropReason(), "");
    std::string failure;
    const std::vector<TagCopy> got = tagsOf(out, &failure);
    EXPECT_EQ(failure, "");
    EXPECT_GT(
        std::count_if(got.begin(), got.end(),
                      [](const TagCopy& t) { return t.type == audioTag && t.body.size() > 1000; }),
        broken / 2);
}

TEST(AudioRepairTest, SoundThatNeverDecodesEndsTheRepairAndGoesOnAsItCame) {
    // Sound of the "device-specific" format, which nothing decodes.
    std::string flv = fileHeader({.audio = true, .video = true});
    const std::string sound = std::string("\xf2", 1) + std::string(200, '\x11');
    for (int i = 0; i < 80; ++i) {
        appendTag(flv, TagType::audio, static_cast<std::uint32_t>(i * 46), sound);
    }
    AudioRepair::Options options;
    options.maxFailures = 10;
    AudioRepair repair(options);
    const std::string out = repaired(repair, flv, 333);
    EXPECT_FALSE(repair.repairing());
    EXPECT_NE(repair.passThroughReason().find("stopped decoding"), std::string::npos)
        << repair.passThroughReason();
    // From the tag that ended it, the stream as it came.
    std::string failure;
    const std::vector<TagCopy> got = tagsOf(out, &failure);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(got.size(), 80u - static_cast<unsigned>(options.maxFailures));
    EXPECT_TRUE(flv.ends_with(out.substr(13)));
}

struct BrokenCase {
    const char* name;
    std::string stream;
    std::string reason;  // a part of why it goes on as it came; empty: it is repaired
};

std::string speexStreamWith(std::uint32_t tagBytes) {
    std::string flv = fileHeader({.audio = true});
    appendTag(flv, TagType::audio, 0, std::string("\xb2\x00", 2));
    std::string tag = flv.substr(0, 0);
    tag += '\x08';
    tag += static_cast<char>(tagBytes >> 16);
    tag += static_cast<char>(tagBytes >> 8);
    tag += static_cast<char>(tagBytes);
    tag += std::string(7, '\0');
    return flv + tag + std::string(100, '\xb2');
}

TEST(AudioRepairTest, AStreamThatStopsBeingFlvGoesOnAsItCame) {
    AudioRepair::Options options;
    options.maxTagBytes = 1u << 20;
    AudioRepair repair(options);
    const std::string flv = speexStreamWith(2u << 20);
    const std::string out = repaired(repair, flv, 50);
    EXPECT_NE(repair.passThroughReason(), "");
    EXPECT_TRUE(flv.ends_with(out.substr(out.size() - 111)));
}

TEST(AudioRepairTest, AnOversizedSoundTagIsDropped) {
    std::string flv = fileHeader({.audio = true});
    appendTag(flv, TagType::audio, 0, std::string("\xb2", 1) + std::string(70, '\0'));
    appendTag(flv, TagType::audio, 20, std::string("\xb2", 1) + std::string(5000, '\0'));
    AudioRepair::Options options;
    options.maxAudioTagBytes = 4096;
    AudioRepair repair(options);
    repaired(repair, flv, 1 << 16);
    EXPECT_TRUE(repair.repairing());
    EXPECT_NE(repair.lastDropReason().find("5001 bytes"), std::string::npos)
        << repair.lastDropReason();
}

// Random damage to a stream of each repaired kind: whatever comes, the
// repair ends and gives at most its bound for what it was given.
TEST(AudioRepairTest, DamagedStreamsStayWithinBounds) {
    KIVO_REQUIRE_PEER_TOOL(!test::findProgram("ffmpeg").empty(), "ffmpeg");
    std::mt19937 random(29);
    for (const auto& [encoder, rate] :
         {std::pair{"libspeex", 16000}, std::pair{"aac", 11025}, std::pair{"nellymoser", 8000}}) {
        const std::string flv = toneFlv(encoder, rate, 1);
        ASSERT_FALSE(flv.empty());
        for (int round = 0; round < 40; ++round) {
            std::string damaged = flv;
            const int hits = 1 + static_cast<int>(random() % 64);
            for (int i = 0; i < hits; ++i) {
                damaged[13 + random() % (damaged.size() - 13)] = static_cast<char>(random());
            }
            AudioRepair repair;
            const std::size_t piece = 1 + random() % 9000;
            std::size_t most = 0;
            std::string out;
            for (std::size_t at = 0; at < damaged.size(); at += piece) {
                out.clear();
                repair.push(std::string_view(damaged).substr(at, piece), out);
                most = std::max(most, out.size());
            }
            EXPECT_LE(most, (piece + (8u << 20)) * 2) << encoder << " round " << round;
        }
    }
}

TEST(FlvSoundTest, AacConfigurations) {
    struct Row {
        std::string config;
        std::optional<int> rate;
        int channels;
    };
    const Row rows[] = {
        {std::string("\x12\x10", 2), 44100, 2},  // LC, index 4, stereo
        {std::string("\x13\x88", 2), 22050, 1},  // LC, index 7, mono
        {std::string("\x11\x90", 2), 48000, 2},  // LC, index 3, stereo
        {std::string("\x15\x88", 2), 8000, 1},   // LC, index 11, mono
        // An explicit rate of 0x005622 (22050) after index 15.
        {std::string("\x17\x80\x2b\x11\x10", 5), 22050, 2},
        {std::string("\x16\x88", 2), std::nullopt, 0},  // index 13 is reserved
        {std::string("\x12", 1), std::nullopt, 0},      // too short
        {std::string(), std::nullopt, 0},
    };
    for (const Row& row : rows) {
        const std::optional<AacConfig> config = aacConfigOf(row.config);
        ASSERT_EQ(config.has_value(), row.rate.has_value()) << testing::PrintToString(row.config);
        if (config) {
            EXPECT_EQ(config->sampleRate, *row.rate);
            EXPECT_EQ(config->channels, row.channels);
        }
    }
}

}  // namespace
}  // namespace kivo::media::flv
