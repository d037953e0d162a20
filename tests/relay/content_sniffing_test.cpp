// Content the plug-in showed from any host, told from data by its first
// bytes: real headers of each kind pass, data dressed as one does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "relay/content_sniffing.h"
#include "support/named_rows.h"

namespace kivo {
namespace {

// Builds a string with one byte per value, in order, so signatures and header fields can be
// written as numbers; callers keep each value within 0 to 255.
std::string bytes(std::initializer_list<unsigned> values) {
    std::string out;
    for (const unsigned v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

// Two bytes, low byte first, using only the low 16 bits of v: le16(0x0140) gives 0x40 then 0x01.
std::string le16(unsigned v) {
    return bytes({v & 0xff, (v >> 8) & 0xff});
}

// Four bytes, low byte first, made as the low 16-bit half followed by the high half: le32(4000)
// gives 0xa0, 0x0f, 0, 0.
std::string le32(std::uint32_t v) {
    return le16(v & 0xffff) + le16(v >> 16);
}

// Four bytes, most significant first: be32(13) gives 0, 0, 0, 13.
std::string be32(std::uint32_t v) {
    return bytes({v >> 24, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff});
}

// A movie's header: signature, version, file length, then what follows.
std::string swf(const char* signature, unsigned version, std::uint32_t length,
                const std::string& rest) {
    // The header before rest is 8 bytes: three signature bytes, one version byte and four length
    // bytes. That is why LengthBelowItsHeader declares 7.
    return signature + bytes({version}) + le32(length) + rest;
}

// Signature, version 1 and the flags byte take 9 bytes, so the default headerSize of 9 covers
// exactly them. FlvHeaderOnly cuts the string at that point, and FlvOtherHeaderSize declares 10
// instead. A zero previous-tag size and the first bytes of a tag follow.
std::string flv(unsigned flags, std::uint32_t headerSize = 9) {
    return "FLV" + bytes({1, flags}) + be32(headerSize) + be32(0) + bytes({0x12, 0, 0, 0x20});
}

// An "ftyp" box of size bytes: brand, minor version, compatible brands.
std::string ftyp(std::uint32_t size, const std::string& brand) {
    // With a four-byte brand the box already has 16 bytes. It is padded with whole four-byte
    // brands until it reaches size.
    std::string box = be32(size) + "ftyp" + brand + be32(0x200);
    while (box.size() < size) {
        box += "mp41";
    }
    // The result is never shorter than 12 bytes, so the size field, type and brand are present
    // even when the declared size is smaller. ftyp(8, ...) gives 12 bytes that declare 8.
    // ftyp(0x19, ...) pads to 28 bytes and is cut to 25, which leaves one byte of a last brand.
    return box.substr(0, std::max<std::size_t>(size, 12));
}

// An ID3v2 header: signature, major version, a zero revision, the flags byte, then four size bytes
// whose last is sizeByte, then a frame id. Each size byte must keep its top bit clear, so 0x80 in
// Id3SizeNotSyncsafe breaks that.
std::string id3(unsigned major, unsigned flags, unsigned sizeByte) {
    return "ID3" + bytes({major, 0, flags, 0, 0, 0x02, sizeByte}) + "TIT2";
}

// An MPEG 1 Layer III frame at 128 kbit/s, 44.1 kHz: 417 bytes.
const std::string mp3Header = bytes({0xff, 0xfb, 0x90, 0x64});
// The 4-byte header plus 413 zero bytes makes the 417-byte frame. So in TwoFrames and the rows
// after it, the bytes that follow start at offset 417, where the next frame would begin.
std::string mp3Frame() {
    return mp3Header + std::string(413, '\0');
}

// Screen width and height, packed flags, then what follows.
std::string gif(const char* signature, unsigned width, unsigned height, unsigned packed,
                const std::string& rest) {
    // With the top bit of packed set, a global colour table of 3 times 2^(n+1) bytes follows,
    // where n is the low three bits. 0x80 gives 6 bytes, which GifWithColourTable fills before its
    // ','. 0x87 gives 768 bytes, more than the 30 that GifColourTablePastTheBytes holds, and that
    // row is still shown.
    return signature + le16(width) + le16(height) + bytes({packed, 0, 0}) + rest;
}

const std::string pngSignature = bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
// The IHDR chunk: length 13, type, width and height, bit depth 8, colour type 6, three zero method
// bytes, then four bytes in the CRC's place. PngTruncatedInItsHeader keeps 14 bytes: the 8-byte
// signature, the length and two letters of the type.
std::string png(std::uint32_t width, std::uint32_t height) {
    return pngSignature + be32(13) + "IHDR" + be32(width) + be32(height) +
           bytes({8, 6, 0, 0, 0, 0x12, 0x34, 0x56, 0x78});
}

// One row holds the content type the response declared, the first bytes of its body, and whether
// isShownContent should accept them. Types and bodies are paired against each other, so the answer
// must come from the bytes alone. For example, a PNG declared text/html passes, and JSON declared
// image/png fails.
struct ContentRow : test::NamedRow {
    const char* contentType;
    std::string firstBytes;
    bool shown;
};
class ContentIsKnownByItsFirstBytes : public testing::TestWithParam<ContentRow> {};

TEST_P(ContentIsKnownByItsFirstBytes, NotByItsType) {
    const ContentRow& r = GetParam();
    EXPECT_EQ(isShownContent(r.contentType, r.firstBytes), r.shown);
}

// A zlib stream header, which a CWS movie's body must start with right after its 8-byte header.
// NotZlib puts 0x78 0 there and is refused. The FWS movie with the same two bytes is accepted, so
// those bytes are checked only for the compressed signature.
const std::string zlib = bytes({0x78, 0x9c});

// Each suite names its tests after the rows, so names must be unique within a suite and valid as
// test names; TooShort appears in two different suites. Movie rows vary the signature, the version
// byte, the declared length and the bytes after the header. Text such as JSONP that merely begins
// with a signature is refused.
INSTANTIATE_TEST_SUITE_P(
    Movies, ContentIsKnownByItsFirstBytes,
    testing::Values(
        ContentRow{"Uncompressed", "text/plain", swf("FWS", 10, 4000, bytes({0x78, 0})), true},
        ContentRow{"Zlib", "application/octet-stream", swf("CWS", 10, 90000, zlib), true},
        ContentRow{"Lzma", "", swf("ZWS", 13, 90000, be32(500) + bytes({0x5d, 0, 0, 1, 0})), true},
        ContentRow{"NotZlib", "application/x-shockwave-flash",
                   swf("CWS", 10, 90000, bytes({0x78, 0})), false},
        ContentRow{"LzmaBeforeItsVersion", "", swf("ZWS", 10, 90000, be32(500) + "]"), false},
        ContentRow{"VersionZero", "", swf("FWS", 0, 4000, ""), false},
        ContentRow{"VersionTooHigh", "", swf("FWS", 61, 4000, ""), false},
        ContentRow{"LengthBelowItsHeader", "", swf("FWS", 10, 7, ""), false},
        ContentRow{"Jsonp", "application/x-shockwave-flash", "FWS({\"a\":1})", false},
        ContentRow{"TooShort", "text/plain", "CWS\x0a", false}),
    [](const testing::TestParamInfo<ContentRow>& info) { return std::string(info.param.name); });

// FLV rows vary the flags byte and the header size; flags 0 and 0x0d are refused. MP4 rows set the
// declared ftyp size against the bytes that hold it, or use a brand with unprintable bytes.
INSTANTIATE_TEST_SUITE_P(
    Video, ContentIsKnownByItsFirstBytes,
    testing::Values(ContentRow{"FlvAudioAndVideo", "application/octet-stream", flv(5), true},
                    ContentRow{"FlvVideo", "video/x-flv", flv(1), true},
                    ContentRow{"FlvHeaderOnly", "video/x-flv", flv(4).substr(0, 9), true},
                    ContentRow{"FlvNothingInIt", "video/x-flv", flv(0), false},
                    ContentRow{"FlvUnknownFlag", "video/x-flv", flv(0x0d), false},
                    ContentRow{"FlvOtherHeaderSize", "video/x-flv", flv(5, 10), false},
                    ContentRow{"FlvTooShort", "video/x-flv", "FLV\x01\x05", false},
                    ContentRow{"Mp4", "application/octet-stream", ftyp(0x18, "isom"), true},
                    ContentRow{"Mp4TooSmallABox", "video/mp4", ftyp(8, "isom"), false},
                    ContentRow{"Mp4OddSize", "video/mp4", ftyp(0x19, "isom"), false},
                    ContentRow{"Mp4HugeBox", "video/mp4", be32(4096) + "ftypisom" + be32(0), false},
                    ContentRow{"Mp4UnprintableBrand", "video/mp4",
                               ftyp(0x18, bytes({'i', 0, 1, 'm'})), false}),
    [](const testing::TestParamInfo<ContentRow>& info) { return std::string(info.param.name); });

// A lone frame header is judged on its own fields. Once a full 417-byte frame is present, the
// bytes after it must begin another frame with the same sample rate, and a single 0xff there is
// enough. The UTF-16 byte order marks 0xff 0xfe and 0xfe 0xff are refused even though the first
// starts like a frame sync.
INSTANTIATE_TEST_SUITE_P(
    Sound, ContentIsKnownByItsFirstBytes,
    testing::Values(
        ContentRow{"Id3", "application/octet-stream", id3(4, 0, 0x01), true},
        ContentRow{"Id3Version2", "audio/mpeg", id3(2, 0x40, 0x7f), true},
        ContentRow{"Id3UnknownVersion", "audio/mpeg", id3(5, 0, 0x01), false},
        ContentRow{"Id3SizeNotSyncsafe", "audio/mpeg", id3(3, 0, 0x80), false},
        ContentRow{"Id3UnknownFlag", "audio/mpeg", id3(3, 0x01, 0x01), false},
        ContentRow{"Id3Jsonp", "audio/mpeg", "ID3({\"a\":1})", false},
        ContentRow{"OneFrameHeader", "application/octet-stream", mp3Header, true},
        ContentRow{"TwoFrames", "audio/mpeg", mp3Frame() + mp3Frame(), true},
        ContentRow{"FrameThenTheNextsStart", "audio/mpeg", mp3Frame() + "\xff", true},
        ContentRow{"FrameThenNoFrame", "audio/mpeg", mp3Frame() + "{\"a\":1}", false},
        ContentRow{"FrameThenAnotherSampleRate", "audio/mpeg",
                   mp3Frame() + bytes({0xff, 0xfb, 0x94, 0x64}), false},
        ContentRow{"Mpeg2LayerIII", "audio/mpeg",
                   bytes({0xff, 0xf3, 0x90, 0x64}) + std::string(257, '\0') +
                       bytes({0xff, 0xf3, 0x90, 0x64}),
                   true},
        ContentRow{"LayerI", "audio/mpeg", bytes({0xff, 0xff, 0x90, 0x64}), false},
        ContentRow{"LayerII", "audio/mpeg", bytes({0xff, 0xfd, 0x90, 0x64}), false},
        ContentRow{"ReservedVersion", "audio/mpeg", bytes({0xff, 0xeb, 0x90, 0x64}), false},
        ContentRow{"FreeBitrate", "audio/mpeg", bytes({0xff, 0xfb, 0x00, 0x64}), false},
        ContentRow{"BadBitrate", "audio/mpeg", bytes({0xff, 0xfb, 0xf0, 0x64}), false},
        ContentRow{"ReservedSampleRate", "audio/mpeg", bytes({0xff, 0xfb, 0x9c, 0x64}), false},
        ContentRow{"Utf16LittleEndianText", "audio/mpeg",
                   bytes({0xff, 0xfe, '{', 0, '"', 0, 'a', 0, '"', 0}), false},
        ContentRow{"Utf16BigEndianText", "audio/mpeg",
                   bytes({0xfe, 0xff, 0, '{', 0, '"', 0, 'a', 0, '"'}), false},
        ContentRow{"TooShort", "audio/mpeg", bytes({0xff, 0xfb, 0x90}), false}),
    [](const testing::TestParamInfo<ContentRow>& info) { return std::string(info.param.name); });

// JPEG rows need a marker after the start and a segment length covering at least its own two
// bytes; JpegSegmentTooShort declares 1. PNG rows need the whole IHDR and a nonzero width. GIF
// rows need a nonzero width, refuse a height of 8192, and need a byte that can begin the next
// block after the screen and any colour table present in the bytes.
INSTANTIATE_TEST_SUITE_P(
    Pictures, ContentIsKnownByItsFirstBytes,
    testing::Values(
        ContentRow{"Jfif", "application/octet-stream",
                   bytes({0xff, 0xd8, 0xff, 0xe0, 0, 0x10}) + "JFIF", true},
        ContentRow{"JpegTables", "image/jpeg", bytes({0xff, 0xd8, 0xff, 0xdb, 0, 0x43}), true},
        ContentRow{"JpegNoMarker", "image/jpeg", bytes({0xff, 0xd8, 0xff, 0x00, 0, 0x10}), false},
        ContentRow{"JpegSegmentTooShort", "image/jpeg", bytes({0xff, 0xd8, 0xff, 0xe1, 0, 1}),
                   false},
        ContentRow{"Png", "text/html", png(640, 480), true},
        ContentRow{"PngZeroWidth", "image/png", png(0, 480), false},
        ContentRow{"PngTruncatedInItsHeader", "image/png", png(640, 480).substr(0, 14), false},
        ContentRow{"PngSignatureOnly", "image/png", pngSignature, false},
        ContentRow{"PngWithoutIhdr", "image/png", pngSignature + be32(13) + "IDAT", false},
        ContentRow{"Gif", "text/plain", gif("GIF89a", 1, 1, 0x00, "\x21\xf9\x04"), true},
        ContentRow{"GifWithColourTable", "image/gif",
                   gif("GIF87a", 320, 200, 0x80, std::string(6, '\0') + ","), true},
        ContentRow{"GifColourTablePastTheBytes", "image/gif",
                   gif("GIF89a", 320, 200, 0x87, std::string(30, '\0')), true},
        ContentRow{"GifNothingAfterTheTable", "image/gif",
                   gif("GIF89a", 320, 200, 0x80, std::string(6, '\0') + "x"), false},
        ContentRow{"GifNothingAfterTheScreen", "image/gif", gif("GIF89a", 1, 1, 0x00, "x"), false},
        ContentRow{"GifScreenOnly", "image/gif", gif("GIF89a", 1, 1, 0x00, ""), false},
        ContentRow{"GifNoWidth", "image/gif", gif("GIF89a", 0, 1, 0x00, ","), false},
        ContentRow{"GifTooTall", "image/gif", gif("GIF89a", 1, 8192, 0x00, ","), false},
        ContentRow{"GifJsonpObject", "image/gif", "GIF89a({\"a\":1})", false},
        ContentRow{"GifJsonpArray", "image/gif", "GIF89a([1,2])", false}),
    [](const testing::TestParamInfo<ContentRow>& info) { return std::string(info.param.name); });

// Text, JSON and XML are refused whatever media type they are declared as, and so is an empty
// body.
INSTANTIATE_TEST_SUITE_P(
    Data, ContentIsKnownByItsFirstBytes,
    testing::Values(ContentRow{"JsonAsPng", "image/png", "{\"secret\":\"42\"}", false},
                    ContentRow{"TextAsVideo", "video/x-flv", "answer=1", false},
                    ContentRow{"XmlAsFlash", "application/x-shockwave-flash",
                               "<?xml version=\"1.0\"?>", false},
                    ContentRow{"Json", "application/json", "{}", false},
                    ContentRow{"Nothing", "", "", false}),
    [](const testing::TestParamInfo<ContentRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivo
