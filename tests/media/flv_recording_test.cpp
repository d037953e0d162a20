// A recording begun in the middle of a live stream: what the file holds,
// tag for tag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/flv_reader.h"
#include "media/flv_recording.h"
#include "media/flv_writer.h"

namespace kivo::media::flv {
namespace {

const std::string metadata("\x02\x00\x0aonMetaData\x08\x00\x00\x00\x00\x00\x00\x09", 21);
// In avcConfig and avcKey the first byte is 0x17, whose high nibble 1 marks a key frame; avcInter
// starts with 0x27, an inter frame.
const std::string avcConfig("\x17\x00\x00\x00\x00config", 11);
const std::string aacConfig("\xaf\x00\x12\x10", 4);
const std::string avcKey("\x17\x01\x00\x00\x00key", 8);
const std::string avcInter("\x27\x01\x00\x00\x00inter", 10);
const std::string aacFrame("\xaf\x01sound", 7);

// One tag as it appears in the file; the defaulted == lets a whole file be compared against an
// expected vector.
struct Written {
    std::uint8_t type;
    std::uint32_t timestampMs;
    std::string body;
    bool operator==(const Written&) const = default;
};

// Feeds stream to a recording started before the tag at startAt and
// stopped before the tag at stopAt; the file, read back.
std::vector<Written> record(bool video, const std::vector<Written>& stream, std::size_t startAt,
                            std::size_t stopAt = SIZE_MAX) {
    // The header always announces audio, and announces video only when asked; the recording's
    // rules depend on these flags.
    std::string bytes = fileHeader({.audio = true, .video = video});
    for (const Written& w : stream) {
        appendTag(bytes, static_cast<TagType>(w.type), w.timestampMs, w.body);
    }
    Reader reader;
    reader.feed(bytes);
    Recording recording;
    recording.setHeader(reader.header());
    std::string file;
    // i counts tags. start() runs before the tag at startAt is watched and stop() before the tag
    // at stopAt, so each of those tags is already under the new state. With the default SIZE_MAX,
    // stop() is never called.
    for (std::size_t i = 0; const auto tag = reader.next(); ++i) {
        if (i == startAt) {
            recording.start();
        }
        if (i == stopAt) {
            recording.stop();
        }
        recording.watch(*tag, file);
    }
    Reader back;
    back.feed(file);
    std::vector<Written> out;
    while (const auto tag = back.next()) {
        out.push_back({tag->type, tag->timestampMs, std::string(tag->body)});
    }
    // Nothing left pending after reading back means the file holds no partial tag.
    EXPECT_EQ(back.pendingBytes(), 0u) << "the file ends on a whole tag";
    // A file that held only a header would fail here, since it would be non-empty yet yield no
    // tags.
    EXPECT_EQ(file.empty(), out.empty());
    return out;
}

TEST(FlvRecording, BeginsAtAKeyFrameWithWhatCameBefore) {
    const std::vector<Written> stream = {
        {18, 0, metadata}, {9, 0, avcConfig},   {8, 0, aacConfig},   {9, 0, avcKey},
        {8, 10, aacFrame}, {9, 40, avcInter},   {8, 1000, aacFrame}, {9, 1010, avcInter},
        {9, 2000, avcKey}, {8, 1995, aacFrame}, {9, 2040, avcInter},
    };
    const std::vector<Written> expected = {
        {18, 0, metadata}, {9, 0, avcConfig}, {8, 0, aacConfig},
        {9, 0, avcKey},    {8, 0, aacFrame},  {9, 40, avcInter},
    };
    // Starting at tag 6 drops tags 6 and 7 and begins at the key frame at 2000. Metadata and both
    // configs seen earlier come first at 0. Times are rebased on 2000, so 2040 becomes 40, and the
    // sound at 1995, 5 ms earlier, comes out at 0 rather than below it.
    EXPECT_EQ(record(true, stream, 6, 11), expected);
}

TEST(FlvRecording, SoundAloneBeginsAtOnce) {
    const std::vector<Written> stream = {
        {8, 0, aacConfig}, {8, 500, aacFrame}, {8, 523, aacFrame}, {8, 546, aacFrame}};
    const std::vector<Written> expected = {{8, 0, aacConfig}, {8, 0, aacFrame}, {8, 23, aacFrame}};
    // Without video there is no key frame to wait for: 523 becomes 0 and 546 becomes 23. The
    // earlier config is kept at 0. stopAt equals the tag count, so stop() is never reached.
    EXPECT_EQ(record(false, stream, 2, 4), expected);
}

TEST(FlvRecording, WaitsForPicturesTheHeaderPromises) {
    const std::vector<Written> stream = {{8, 0, aacFrame}, {8, 23, aacFrame}};
    // The header promises pictures but none arrive, so nothing at all is written.
    EXPECT_EQ(record(true, stream, 0), std::vector<Written>{});
}

}  // namespace
}  // namespace kivo::media::flv
