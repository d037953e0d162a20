// MP4 made FLV, on small files built here box by box: the tags a valid
// file gives (times, composition offsets, key frames), and hostile tables
// and boxes, each of which must leave the file going on exactly as it came,
// with a reason, and nothing made for the counts it claims.
#include "media/mp4_to_flv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "media/flv_reader.h"

namespace kivo::media {
namespace {

// Writes each value as four bytes, most significant first, which is the byte order of MP4 boxes:
// u32s({0x014000f0}) gives 01 40 00 f0.
std::string u32s(std::initializer_list<std::uint32_t> values) {
    std::string out;
    for (const std::uint32_t v : values) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<char>(v >> shift & 0xff));
        }
    }
    return out;
}

// The size counts the 8-byte header of size and type as well as the body, so box("free", "") is
// the eight bytes 00 00 00 08 then "free".
std::string box(std::string_view type, std::string_view body) {
    return u32s({static_cast<std::uint32_t>(body.size() + 8)}) + std::string(type) +
           std::string(body);
}

// A full box: version, three bytes of flags, body.
std::string full(std::string_view type, std::string_view body, char version = 0) {
    // Every call here leaves the version at 0, so mdhd and stco keep 32-bit fields.
    return box(type, std::string(1, version) + std::string(3, '\0') + std::string(body));
}

// The samples' bytes, each of its own letter, sizes 6, 5 and 7.
const std::vector<std::string> sampleData = {"aaaaaa", "bbbbb", "ccccccc"};

// The boxes of a file of one H.264 track of three samples (30 units a
// second: one frame each), a test's row changing one of them.
struct Boxes {
    // These six bytes come out again as the body of the sequence-header tag, which the first test
    // checks byte for byte.
    std::string avcC = box("avcC", "\x01\x42\xc0\x1e\xff\xe0");
    std::string sampleEntryType = "avc1";
    std::string stsdCount = u32s({1});
    // One run of 3 samples lasting 1 unit each gives decoding times of 0, 1 and 2 units.
    std::string stts = full("stts", u32s({1, 3, 1}));
    // Three runs of one sample each, with offsets 1, 2 and 0 units, put the display times at 1, 3
    // and 2 units.
    std::string ctts = full("ctts", u32s({3, 1, 1, 1, 2, 1, 0}));
    // One entry marks only sample 1, the first, as a key frame.
    std::string stss = full("stss", u32s({1, 1}));
    // One run from chunk 1 of 3 samples with description 1 puts every sample in a single chunk.
    std::string stsc = full("stsc", u32s({1, 1, 3, 1}));
    // A common size of 0 means the sizes are listed: 3 of them, 6, 5 and 7, matching sampleData.
    std::string stsz = full("stsz", u32s({0, 3, 6, 5, 7}));
    std::string chunkOffsets;                      // empty: stco of chunkStarts
    std::vector<std::uint32_t> chunkStarts = {0};  // in the mdat's body
    // Creation and modification times are 0, the timescale is 30 and the duration is 3 units; the
    // last four bytes hold language and a reserved field, left zero.
    std::string mdhd = full("mdhd", u32s({0, 0, 30, 3}) + std::string(4, '\0'));
    std::string moovExtra;  // another box at the end of moov
    // With one chunk starting at 0, the samples start at body offsets 0, 6 and 11.
    std::string mdatBody = sampleData[0] + sampleData[1] + sampleData[2];
    bool mdatToEnd = false;  // its size 0: to the end of the file
    // When false, the mdat comes right after ftyp and the moov comes last.
    bool moovFirst = true;
};

// mdatBodyAt is the file offset of the mdat's body, added to each chunk start to make absolute
// stco offsets. The sample entry holds 24 reserved and index bytes, then width 320 and height 240
// as two 16-bit fields, then 50 zero bytes, then avcC.
std::string moovOf(const Boxes& b, std::uint32_t mdatBodyAt) {
    const std::string entry = box(b.sampleEntryType, std::string(24, '\0') + u32s({0x014000f0}) +
                                                         std::string(50, '\0') + b.avcC);
    // A row's own chunk table is used as it stands, so its offsets are not shifted by mdatBodyAt.
    std::string stco = b.chunkOffsets;
    if (stco.empty()) {
        stco = u32s({static_cast<std::uint32_t>(b.chunkStarts.size())});
        for (const std::uint32_t start : b.chunkStarts) {
            stco += u32s({mdatBodyAt + start});
        }
        stco = full("stco", stco);
    }
    // A row that breaks one of these tables keeps all the others at their defaults.
    const std::string stbl = box("stbl", full("stsd", b.stsdCount + entry) + b.stts + b.ctts +
                                             b.stss + b.stsc + b.stsz + stco);
    const std::string trak = box("trak", box("mdia", b.mdhd + box("minf", stbl)));
    // Timescale 1000 and duration 100, with every other movie field zero.
    const std::string mvhd = full("mvhd", u32s({0, 0, 1000, 100}) + std::string(80, '\0'));
    return box("moov", mvhd + trak + b.moovExtra);
}

std::string fileOf(const Boxes& b) {
    const std::string ftyp = box("ftyp", "isom" + u32s({0}) + "isom");
    // A size field of 0 means the box runs to the end of the file.
    const std::string mdat =
        b.mdatToEnd ? u32s({0}) + "mdat" + b.mdatBody : box("mdat", b.mdatBody);
    if (b.moovFirst) {
        // Each stco entry is four bytes whatever its value, so the moov's size does not depend on
        // the offset. One build at 0 measures it, and the second build gets the real body offset:
        // 24 bytes of ftyp + M of moov + 8 of mdat header.
        const std::size_t moovBytes = moovOf(b, 0).size();
        return ftyp + moovOf(b, static_cast<std::uint32_t>(ftyp.size() + moovBytes + 8)) + mdat;
    }
    // The body starts after 24 bytes of ftyp and 8 bytes of mdat header, at 32.
    return ftyp + mdat + moovOf(b, static_cast<std::uint32_t>(ftyp.size() + 8));
}

// The file pushed in pieces of pieceBytes: what comes out.
std::string remux(Mp4ToFlv& remuxer, std::string_view file, std::size_t pieceBytes) {
    std::string out;
    // substr cuts the last piece short at the end of the file: a 100-byte file in pieces of 7 ends
    // with a 2-byte piece.
    for (std::size_t at = 0; at < file.size(); at += pieceBytes) {
        remuxer.push(file.substr(at, pieceBytes), out);
    }
    // finish runs once, after every push, and appends anything still held to the same string.
    remuxer.finish(out);
    return out;
}

TEST(Mp4ToFlvTest, SamplesBecomeTagsWithTheirTimesOffsetsAndKeyFrames) {
    // Both box orders must give the same tags.
    for (const bool moovFirst : {true, false}) {
        Boxes boxes;
        boxes.moovFirst = moovFirst;
        Mp4ToFlv remuxer;
        flv::Reader reader;
        // Pieces of 7 bytes split box headers and fields between pushes.
        reader.feed(remux(remuxer, fileOf(boxes), 7));
        ASSERT_TRUE(remuxer.remuxing()) << remuxer.passThroughReason();
        ASSERT_FALSE(reader.header().empty());
        // Byte 4 of the FLV header holds the flags; 0x01 alone means video and no audio.
        EXPECT_EQ(reader.header()[4], 0x01) << "video only";
        std::vector<flv::Tag> tags;
        while (const auto tag = reader.next()) {
            tags.push_back(*tag);
        }
        // The five tags are one script tag, one sequence header and three frames.
        ASSERT_EQ(tags.size(), 5u) << reader.failure();
        EXPECT_EQ(tags[0].type, 18);
        EXPECT_NE(tags[0].body.find("onMetaData"), std::string_view::npos);
        // The prefix is 0x17 (key frame, AVC), packet type 0 for a sequence header and a
        // composition time of 0. After it comes the avcC box's body without its 8-byte header.
        EXPECT_EQ(tags[1].body,
                  std::string_view("\x17\x00\x00\x00\x00\x01\x42\xc0\x1e\xff\xe0", 11))
            << "the sequence header carries avcC";
        // Frames of 1/30 s in whole milliseconds, rounded down; shown 1, 2
        // and 0 frames after their decoding.
        const std::uint32_t times[] = {0, 33, 66};
        // Each prefix is frame type and codec (0x17 key, 0x27 inter), packet type 1 and a 24-bit
        // composition offset in ms. Sample 1 is decoded at 33 ms and shown at 3/30 s = 100 ms, so
        // 67 (0x43); that is the difference of the rounded-down times, not 2/30 s rounded down.
        const std::string prefixes[] = {std::string("\x17\x01\x00\x00\x21", 5),
                                        std::string("\x27\x01\x00\x00\x43", 5),
                                        std::string("\x27\x01\x00\x00\x00", 5)};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(tags[i + 2].type, 9);
            EXPECT_EQ(tags[i + 2].timestampMs, times[i]);
            EXPECT_EQ(tags[i + 2].body, prefixes[i] + sampleData[i]) << "sample " << i;
        }
    }
}

TEST(Mp4ToFlvTest, AFileWhoseMoovComesFirstStreamsAsItArrives) {
    const std::string file = fileOf(Boxes{});
    Mp4ToFlv remuxer;
    // All but the last sample's last byte, byte by byte: the first two
    // samples are out.
    std::string out;
    // finish is never called, so any tags seen were written during push itself.
    for (std::size_t at = 0; at + 1 < file.size(); ++at) {
        remuxer.push(std::string_view(file).substr(at, 1), out);
    }
    flv::Reader reader;
    reader.feed(out);
    int tags = 0;
    while (reader.next()) {
        ++tags;
    }
    // The metadata, the sequence header and the first two frames; the third frame's body is still
    // a byte short.
    EXPECT_EQ(tags, 4);
}

struct HostileRow {
    const char* name;
    // Applied to a default Boxes before the file is built.
    void (*change)(Boxes&);
    // Only a substring of passThroughReason() has to match.
    const char* reason;
    // Left empty, the remuxer's default limits apply.
    Mp4ToFlv::Limits limits = {};
};

// Example: stsz {0, 1000000, 6} claims a million sizes but holds one; stsc {2, 1,1,1, 1,2,1} has
// two runs that both start at chunk 1.
const HostileRow hostileRows[] = {
    {"sizes claiming a million entries in a few bytes",
     [](Boxes& b) { b.stsz = full("stsz", u32s({0, 1000000, 6})); },
     "stsz claims more entries than it holds"},
    {"one size for 2^32-1 samples", [](Boxes& b) { b.stsz = full("stsz", u32s({6, 0xffffffff})); },
     "4294967295 samples"},
    {"compact sizes of 12 bits", [](Boxes& b) { b.stsz = full("stz2", u32s({12, 3})); },
     "stz2 with sizes of 12 bits"},
    {"times for more samples than sizes", [](Boxes& b) { b.stts = full("stts", u32s({1, 4, 1})); },
     "stts times more samples"},
    {"times for fewer samples than sizes", [](Boxes& b) { b.stts = full("stts", u32s({1, 2, 1})); },
     "stts times fewer samples"},
    {"a time table claiming 2^32-1 entries",
     [](Boxes& b) { b.stts = full("stts", u32s({0xffffffff, 3, 1})); }, "stts claims more entries"},
    {"chunks holding fewer samples than sizes",
     [](Boxes& b) { b.stsc = full("stsc", u32s({1, 1, 2, 1})); }, "the chunks hold fewer samples"},
    {"chunk runs that do not rise",
     [](Boxes& b) { b.stsc = full("stsc", u32s({2, 1, 1, 1, 1, 2, 1})); },
     "stsc's chunks do not start at 1 and rise"},
    {"a chunk at the end of 64-bit offsets",
     [](Boxes& b) { b.chunkOffsets = full("co64", u32s({1, 0xffffffff, 0xfffffff0})); },
     "past the end of any file"},
    {"a chunk table claiming 2^32-1 entries",
     [](Boxes& b) { b.chunkOffsets = full("stco", u32s({0xffffffff, 0})); },
     "stco claims more entries"},
    {"a box larger than what holds it",
     [](Boxes& b) { b.stss = u32s({4000}) + "stss" + u32s({0, 1, 1}); },
     "larger than what holds it"},
    {"a box smaller than its header", [](Boxes& b) { b.ctts = u32s({4}) + "ctts"; },
     "smaller than its header"},
    {"a fragmented file", [](Boxes& b) { b.moovExtra = box("mvex", ""); }, "fragmented"},
    {"no sample description", [](Boxes& b) { b.stsdCount = u32s({0}); }, "describes no samples"},
    {"a cut-off decoder configuration", [](Boxes& b) { b.avcC = box("avcC", "\x01\x42"); },
     "avcC is not"},
    {"a sample larger than an FLV tag",
     [](Boxes& b) { b.stsz = full("stsz", u32s({0, 3, 0x1000000, 5, 7})); },
     "a sample larger than an FLV tag carries"},
    {"a decoder configuration larger than read",
     [](Boxes& b) { b.avcC = box("avcC", "\x01" + std::string(70000, '\x42')); },
     "an avcC of more than 64 KiB"},
    {"a codec that is not read", [](Boxes& b) { b.sampleEntryType = "hvc1"; },
     "no H.264 video or AAC audio track (tracks of hvc1)"},
    {"a timescale of 0", [](Boxes& b) { b.mdhd = full("mdhd", u32s({0, 0, 0, 3})); },
     "timescale is 0"},
    {"times beyond 32-bit milliseconds",
     [](Boxes& b) {
         // With a timescale of 1, each delta of 0xffffffff units is about 4.29e9 seconds, so the
         // milliseconds go far past 2^32.
         b.mdhd = full("mdhd", u32s({0, 0, 1, 3}) + std::string(4, '\0'));
         b.stts = full("stts", u32s({1, 3, 0xffffffff}));
     },
     "times beyond"},
    {"an mdat running to the end before the moov",
     [](Boxes& b) {
         // A size-0 mdat placed first swallows everything after its header, including the moov.
         b.moovFirst = false;
         b.mdatToEnd = true;
     },
     "runs to the end of the file before any moov"},
    {"no moov within the bytes held",
     [](Boxes& b) { b.moovFirst = false; },
     "no moov in the first",
     {.maxHeldBytes = 16}},
    {"a moov larger than read", [](Boxes&) {}, "a moov larger than", {.maxMovieBoxBytes = 64}},
    {"more samples than read", [](Boxes&) {}, "(at most 2 are read)", {.maxSamples = 2}},
};

class Mp4ToFlvHostileTest : public ::testing::TestWithParam<HostileRow> {};

TEST_P(Mp4ToFlvHostileTest, TheFileGoesOnAsItCameWithTheReason) {
    const HostileRow& row = GetParam();
    Boxes boxes;
    row.change(boxes);
    const std::string file = fileOf(boxes);
    // The same file goes in one byte at a time and then in one piece; each must come back whole,
    // with the same reason.
    for (const std::size_t pieceBytes : {std::size_t{1}, file.size()}) {
        Mp4ToFlv remuxer(row.limits);
        // Output equal to the input means no FLV byte was written before the refusal.
        EXPECT_EQ(remux(remuxer, file, pieceBytes), file);
        EXPECT_FALSE(remuxer.remuxing());
        EXPECT_NE(remuxer.passThroughReason().find(row.reason), std::string::npos)
            << remuxer.passThroughReason();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Mp4ToFlvHostileTest, ::testing::ValuesIn(hostileRows),
                         [](const auto& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name)) {
                                 // gtest accepts only letters, digits and underscores in names.
                                 // The cast matters because isalnum on a negative char other than
                                 // EOF is undefined.
                                 name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c
                                                                                            : '_');
                             }
                             return name;
                         });

// A sample that comes last in the file but first in time: everything
// between must be held, and too much is refused before the first FLV byte.
TEST(Mp4ToFlvTest, SamplesTooFarFromTheirOrderInTimeAreRefused) {
    Boxes boxes;
    const std::string gap(4000, 'x');
    // Sample 1 sits at 0 (5 bytes) and sample 2 at 5 (7 bytes), then 4000 filler bytes, then
    // sample 0 at 4012.
    boxes.mdatBody = sampleData[1] + sampleData[2] + gap + sampleData[0];
    // One sample per chunk, so the three stco entries make three chunks.
    boxes.stsc = full("stsc", u32s({1, 1, 1, 1}));  // a chunk for each sample
    // The chunk starts are listed in decoding order: sample 0, 1, 2.
    boxes.chunkStarts = {12 + 4000, 0, 5};
    const std::string file = fileOf(boxes);
    // The 4012 bytes in front of sample 0 are more than 2000 and less than 8000.
    for (const auto& [maxHeld, remuxed] : {std::pair{std::size_t{2000}, false}, {8000, true}}) {
        Mp4ToFlv remuxer({.maxHeldBytes = maxHeld});
        const std::string out = remux(remuxer, file, 100);
        EXPECT_EQ(remuxer.remuxing(), remuxed) << remuxer.passThroughReason();
        if (remuxed) {
            // The key-frame tag of sample 0, with its 33 ms composition offset.
            EXPECT_NE(out.find(std::string("\x17\x01\x00\x00\x21", 5) + sampleData[0]),
                      std::string::npos);
        } else {
            EXPECT_EQ(out, file);
            EXPECT_NE(remuxer.passThroughReason().find("would be held"), std::string::npos);
        }
    }
}

// Every byte of the file changed in turn: the remuxer makes FLV or hands
// the file on unchanged, never anything else, and never reads out of bounds
// (the sanitizer builds run this too).
TEST(Mp4ToFlvTest, AnyChangedByteGivesFlvOrTheFileUnchanged) {
    const std::string file = fileOf(Boxes{});
    for (std::size_t at = 0; at < file.size(); ++at) {
        // Three values at every position: three runs per byte of the file.
        for (const char value : {'\0', '\x7f', '\xff'}) {
            std::string changed = file;
            changed[at] = value;
            Mp4ToFlv remuxer;
            // Pieces of 64 bytes make the changed byte fall at varying places within a push.
            const std::string out = remux(remuxer, changed, 64);
            if (remuxer.remuxing()) {
                // The FLV signature and version 1.
                EXPECT_TRUE(out.starts_with("FLV\x01")) << "byte " << at;
            } else {
                EXPECT_EQ(out, changed) << "byte " << at;
            }
        }
    }
}

TEST(Mp4ToFlvTest, LooksLikeMp4ByTheFirstBoxType) {
    EXPECT_TRUE(
        looksLikeMp4(std::string("\0\0\0\x20"
                                 "ftypisom",
                                 12)));
    EXPECT_TRUE(
        looksLikeMp4(std::string("\0\0\0\x08"
                                 "mdat",
                                 8)));
    // A size of 0x1000 with only 8 bytes present is still accepted, so the size is not checked
    // against the bytes given.
    EXPECT_TRUE(
        looksLikeMp4(std::string("\0\0\x10\x00"
                                 "moov",
                                 8)));
    // Seven bytes cut the box type short.
    EXPECT_FALSE(
        looksLikeMp4(std::string("\0\0\0\x20"
                                 "ftyp",
                                 7)));
    EXPECT_FALSE(looksLikeMp4("FLV\x01\x05\0\0\0\x09"));
    // free is a valid box type, yet it does not count as the start of an MP4 here.
    EXPECT_FALSE(
        looksLikeMp4(std::string("\0\0\0\x08"
                                 "free",
                                 8)));
}

}  // namespace
}  // namespace kivo::media
