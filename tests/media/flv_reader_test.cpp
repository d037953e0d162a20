// Reading FLV from pieces of any size, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/flv_reader.h"
#include "media/flv_writer.h"

namespace kivo::media::flv {
namespace {

// Builds a 13-byte file header and then three tags: script data, a video tag whose timestamp needs
// more than 24 bits, and audio. Their bodies are 4, 6 and 5 bytes long.
std::string threeTags() {
    std::string out = fileHeader({.audio = true, .video = true});
    appendTag(out, TagType::scriptData, 0, "meta");
    appendTag(out, TagType::video, 0x12345678, std::string("\x12video", 6));
    appendTag(out, TagType::audio, 40, "sound");
    return out;
}

struct Read {
    std::string header;
    std::vector<std::string> bodies;
    std::vector<std::uint32_t> times;
    std::string failure;
};

// Feeds the stream pieceBytes at a time; substr clamps, so the last piece may be shorter. It
// drains the reader after every piece, so a tag split across pieces must be joined by the Reader
// itself. The default maxBody of 0xffffff is the largest body a 24-bit size can state.
Read readInPieces(const std::string& stream, std::size_t pieceBytes,
                  std::size_t maxBody = 0xffffff) {
    Reader reader(maxBody);
    Read read;
    for (std::size_t at = 0; at < stream.size(); at += pieceBytes) {
        reader.feed(std::string_view(stream).substr(at, pieceBytes));
        // next() is called until it yields nothing, so one piece that completes several tags gives
        // up all of them before the next feed.
        while (const auto tag = reader.next()) {
            read.bodies.emplace_back(tag->body);
            read.times.push_back(tag->timestampMs);
        }
    }
    read.header = reader.header();
    read.failure = reader.failure();
    return read;
}

TEST(FlvReader, ReadsTheSameTagsFromPiecesOfAnySize) {
    const std::string stream = threeTags();
    // Tries every piece size from 1 byte to the whole stream in one feed; SCOPED_TRACE labels any
    // failure with the size.
    for (std::size_t pieceBytes = 1; pieceBytes <= stream.size(); ++pieceBytes) {
        SCOPED_TRACE(pieceBytes);
        const Read read = readInPieces(stream, pieceBytes);
        EXPECT_EQ(read.header, stream.substr(0, 13));
        EXPECT_EQ(read.bodies, (std::vector<std::string>{"meta", "\x12video", "sound"}));
        EXPECT_EQ(read.times, (std::vector<std::uint32_t>{0, 0x12345678, 40}));
        EXPECT_EQ(read.failure, "");
    }
}

TEST(FlvReader, StopsWithItsReason) {
    std::string bigHeader = threeTags();
    bigHeader[8] = 0x7f;  // a header size field of 127 + 2^24 * ...: too big
    // With byte 5 set as well, the big-endian header size in bytes 5 to 8 reads 0x0100007f, which
    // is 16777216 + 127 = 16777343, the number in the expected failure.
    bigHeader[5] = 0x01;
    struct Case {
        const char* what;
        std::string stream;
        std::size_t maxBody;
        std::size_t tagsRead;
        const char* failure;
    };
    // With maxBody 5, the 4-byte "meta" body passes and the 6-byte video body is refused, so
    // exactly one tag is read before the failure.
    const Case cases[] = {
        {"not FLV", "<html>FLV\x01", 0xffffff, 0,
         "not an FLV stream (no \"FLV\" version 1 signature)"},
        {"version 2", std::string("FLV\x02", 4) + threeTags().substr(4), 0xffffff, 0,
         "not an FLV stream (no \"FLV\" version 1 signature)"},
        {"header size", bigHeader, 0xffffff, 0, "an FLV header of 16777343 bytes"},
        {"a tag above the bound", threeTags(), 5, 1, "an FLV tag of 6 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In 7-byte pieces, each refusal is reached across piece boundaries rather than within a
        // single feed.
        const Read read = readInPieces(c.stream, 7, c.maxBody);
        EXPECT_EQ(read.bodies.size(), c.tagsRead);
        EXPECT_EQ(read.failure, c.failure);
    }
}

TEST(FlvReader, HandsBackWhatItCouldNotRead) {
    Reader reader(5);
    const std::string stream = threeTags();
    reader.feed(stream);
    ASSERT_TRUE(reader.next());
    EXPECT_FALSE(reader.next());
    // The pending bytes start at the refused tag. That is 13 header bytes, plus 11 bytes of tag
    // header, the 4-byte body and the 4-byte previous-size field of the first tag: 32 bytes in.
    EXPECT_EQ(reader.takePending(), stream.substr(13 + 11 + 4 + 4));
}

TEST(FlvReader, KeyFramesAndNewTimestamps) {
    std::string stream = fileHeader({.video = true});
    // The high nibble of the first body byte is the frame type: 0x12 gives 1, a key frame, and
    // 0x22 gives 2, which keyFrame() must report as false.
    appendTag(stream, TagType::video, 1, std::string("\x12k", 2));
    appendTag(stream, TagType::video, 2, std::string("\x22i", 2));
    Reader reader;
    reader.feed(stream);
    const auto key = reader.next();
    const auto inter = reader.next();
    ASSERT_TRUE(key && inter);
    EXPECT_TRUE(key->keyFrame());
    EXPECT_FALSE(inter->keyFrame());

    // The tag's bytes are copied into a string because setTimestamp edits them in place.
    // 0x89abcdef needs the extended byte, so reading it back checks both parts of the timestamp
    // and that the body is untouched.
    std::string whole(key->whole);
    setTimestamp(whole, 0x89abcdef);
    Reader again;
    again.feed(fileHeader({.video = true}) + whole);
    const auto moved = again.next();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->timestampMs, 0x89abcdefu);
    EXPECT_EQ(moved->body, key->body);
}

}  // namespace
}  // namespace kivo::media::flv
