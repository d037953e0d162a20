// The live pacer against a clock of the test's: every tag reaches the page
// ahead of the emulator's clock however the stream arrives, sound starts in
// step with the picture, and what cannot be paced goes on unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/flv_reader.h"
#include "media/flv_writer.h"
#include "media/live_flv_pacer.h"

namespace kivo::media::flv {
namespace {

using Clock = LivePacer::Clock;
using std::chrono::milliseconds;

constexpr long long leadMs = 200;

struct SentTag {
    TagType type;
    long long sourceMs;   // the stream's own time
    long long arrivesMs;  // when it reaches the relay
};

struct PacedTag {
    std::uint8_t type;
    long long pacedMs;     // its new timestamp
    long long releasedMs;  // when it may go to the page
    long long arrivesMs;
};

// A live source at fps with sound every soundStepMs, whose pieces reach the
// relay every burstMs (each piece all that the source made since the last),
// with a stall of stallMs before the piece at stallAtMs; timestamps start
// at startMs.
std::vector<SentTag> liveSource(int fps, int soundStepMs, int burstMs, long long seconds,
                                long long stallAtMs = -1, long long stallMs = 0,
                                long long startMs = 0) {
    std::vector<SentTag> tags;
    const auto arrival = [&](long long made) {
        long long at = (made / burstMs + 1) * burstMs;
        return stallAtMs >= 0 && at >= stallAtMs ? std::max(at, stallAtMs + stallMs) : at;
    };
    const long long endMs = seconds * 1000;
    long long video = 0;
    long long sound = 0;
    while (video < endMs || sound < endMs) {
        if (sound <= video) {
            tags.push_back({TagType::audio, startMs + sound, arrival(sound)});
            sound += soundStepMs;
        } else {
            tags.push_back({TagType::video, startMs + video, arrival(video)});
            video = video + 1000 / fps;
        }
    }
    return tags;
}

std::vector<PacedTag> pace(const std::vector<SentTag>& sent) {
    LivePacer pacer({.lead = milliseconds(leadMs)});
    const Clock::time_point zero{};
    std::string header = fileHeader({.audio = true, .video = true});
    std::vector<LivePacer::Piece> out;
    pacer.push(header, zero, out);
    Reader reader;
    for (const LivePacer::Piece& p : out) {
        reader.feed(p.bytes);
    }
    std::vector<PacedTag> paced;
    std::size_t i = 0;
    while (i < sent.size()) {
        const long long at = sent[i].arrivesMs;
        std::string piece;
        std::vector<long long> arrivals;
        for (; i < sent.size() && sent[i].arrivesMs == at; ++i) {
            appendTag(piece, sent[i].type, static_cast<std::uint32_t>(sent[i].sourceMs), "x");
        }
        out.clear();
        pacer.push(piece, zero + milliseconds(at), out);
        for (const LivePacer::Piece& p : out) {
            reader.feed(p.bytes);
            while (const auto tag = reader.next()) {
                paced.push_back(
                    {tag->type, tag->timestampMs,
                     std::chrono::duration_cast<milliseconds>(p.notBefore - zero).count(), at});
            }
        }
    }
    return paced;
}

struct Stream {
    const char* what;
    std::vector<SentTag> sent;
};

class LivePacerStreams : public testing::TestWithParam<Stream> {};

TEST_P(LivePacerStreams, EveryTagArrivesAheadOfTheEmulatorsClock) {
    const std::vector<PacedTag> paced = pace(GetParam().sent);
    ASSERT_EQ(paced.size(), GetParam().sent.size());
    for (const PacedTag& tag : paced) {
        // The emulator's clock runs from the header (time zero here).
        EXPECT_GE(tag.pacedMs, tag.releasedMs) << "tag of " << tag.arrivesMs << " ms";
        EXPECT_LE(tag.releasedMs - tag.arrivesMs, leadMs);
    }
}

TEST_P(LivePacerStreams, KeepsTheSpacingOfFramesOnceSteady) {
    const std::vector<SentTag>& sent = GetParam().sent;
    const std::vector<PacedTag> paced = pace(sent);
    ASSERT_EQ(paced.size(), sent.size());
    // Over the last second, frames keep their own spacing: none collapse.
    const long long offset = paced.back().pacedMs - sent.back().sourceMs;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (sent[i].arrivesMs >= sent.back().arrivesMs - 1000) {
            EXPECT_EQ(paced[i].pacedMs - sent[i].sourceMs, offset) << i;
        }
    }
}

TEST_P(LivePacerStreams, SoundStartsWithThePicture) {
    const std::vector<PacedTag> paced = pace(GetParam().sent);
    for (const PacedTag& tag : paced) {
        if (tag.type == static_cast<std::uint8_t>(TagType::audio)) {
            // Released when the emulator's clock reaches its time.
            EXPECT_EQ(tag.releasedMs, tag.pacedMs);
            return;
        }
    }
    FAIL() << "no sound";
}

INSTANTIATE_TEST_SUITE_P(
    Table, LivePacerStreams,
    testing::Values(Stream{"Bursts0_1s", liveSource(30, 23, 100, 5)},
                    Stream{"Bursts0_5s", liveSource(25, 26, 500, 5)},
                    Stream{"AStallOfASecond", liveSource(30, 23, 100, 5, 2000, 1000)},
                    Stream{"TimeFarFromZero", liveSource(30, 23, 100, 5, -1, 0, 4'000'000'000)},
                    Stream{"ArrivesEarly",
                           [] {
                               auto tags = liveSource(30, 23, 100, 5);
                               for (SentTag& t : tags) {
                                   t.arrivesMs = 0;  // a server's start-up burst
                               }
                               return tags;
                           }()}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(LivePacer, SoundThatRanDryIsHeldUntilItsTimeAgain) {
    const std::vector<PacedTag> paced = pace(liveSource(30, 23, 100, 5, 2000, 1000));
    for (const PacedTag& tag : paced) {
        if (tag.arrivesMs == 3000 && tag.type == static_cast<std::uint8_t>(TagType::audio)) {
            EXPECT_EQ(tag.releasedMs, tag.pacedMs);
            EXPECT_EQ(tag.releasedMs, 3000 + leadMs);
            return;
        }
    }
    FAIL() << "no sound after the stall";
}

TEST(LivePacer, WhatCannotBePacedGoesOnAsItCame) {
    std::string big = fileHeader({.video = true});
    appendTag(big, TagType::video, 0, "small");
    const std::size_t bigAt = big.size();
    appendTag(big, TagType::video, 40, std::string(2000, 'v'));
    struct Case {
        const char* what;
        std::string stream;
        std::size_t changedBefore;  // bytes before this may differ (timestamps)
    };
    const Case cases[] = {
        {"not FLV", "<html><body>not a stream</body></html>", 0},
        {"a tag above the bound", big, bigAt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LivePacer pacer({.lead = milliseconds(leadMs), .maxTagBytes = 1000});
        std::vector<LivePacer::Piece> out;
        for (std::size_t at = 0; at < c.stream.size(); at += 5) {
            pacer.push(std::string_view(c.stream).substr(at, 5), Clock::now(), out);
        }
        std::string all;
        for (const auto& p : out) {
            all += p.bytes;
        }
        EXPECT_EQ(all.size(), c.stream.size());
        EXPECT_EQ(all.substr(c.changedBefore), c.stream.substr(c.changedBefore));
        EXPECT_NE(pacer.passThroughReason(), "");
    }
}

}  // namespace
}  // namespace kivo::media::flv
