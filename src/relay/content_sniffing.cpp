#include "relay/content_sniffing.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kivo {
namespace {

unsigned byteAt(std::string_view b, std::size_t i) {
    return static_cast<unsigned char>(b[i]);
}

std::uint32_t le16(std::string_view b, std::size_t i) {
    return byteAt(b, i) | (byteAt(b, i + 1) << 8);
}

std::uint32_t le32(std::string_view b, std::size_t i) {
    return le16(b, i) | (le16(b, i + 2) << 16);
}

std::uint32_t be32(std::string_view b, std::size_t i) {
    return (std::uint32_t{byteAt(b, i)} << 24) | (byteAt(b, i + 1) << 16) |
           (byteAt(b, i + 2) << 8) | byteAt(b, i + 3);
}

bool isSwf(std::string_view b) {
    if (b.size() < 8 || !(b.starts_with("FWS") || b.starts_with("CWS") || b.starts_with("ZWS"))) {
        return false;
    }
    // Text after "FWS" (JSONP "FWS({...})") declares a length of 512 MiB or more.
    const unsigned version = byteAt(b, 3);
    const std::uint32_t length = le32(b, 4);
    if (version < 1 || version > 60 || length < 8 || length >= (256u << 20)) {
        return false;
    }
    if (b[0] == 'C' && b.size() >= 10) {  // a zlib stream follows
        const unsigned cmf = byteAt(b, 8);
        return (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + byteAt(b, 9)) % 31 == 0;
    }
    if (b[0] == 'Z') {  // LZMA, since SWF 13; its properties byte is below 9 * 5 * 5
        return version >= 13 && (b.size() < 13 || byteAt(b, 12) < 225);
    }
    return true;
}

bool isFlv(std::string_view b) {
    if (b.size() < 9 || !b.starts_with(std::string_view("FLV\x01", 4))) {
        return false;
    }
    const unsigned flags = byteAt(b, 4);  // audio (4) and video (1), nothing else
    return (flags & ~0x05u) == 0 && flags != 0 && be32(b, 5) == 9 &&
           (b.size() < 13 || be32(b, 9) == 0);  // the first tag has none before it
}

bool isPrintable(std::string_view text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7e) {
            return false;
        }
    }
    return true;
}

bool isMp4(std::string_view b) {
    if (b.size() < 12 || b.substr(4, 4) != "ftyp") {
        return false;
    }
    // Size, type, major brand and minor version, then whole compatible brands.
    const std::uint32_t size = be32(b, 0);
    return size >= 16 && size <= 1024 && size % 4 == 0 && isPrintable(b.substr(8, 4));
}

bool isId3Tag(std::string_view b) {
    if (b.size() < 10 || !b.starts_with("ID3")) {
        return false;
    }
    const unsigned major = byteAt(b, 3);
    if (major < 2 || major > 4 || byteAt(b, 4) == 0xff || (byteAt(b, 5) & 0x0f) != 0) {
        return false;
    }
    for (std::size_t i = 6; i < 10; ++i) {  // the size, seven bits a byte
        if (byteAt(b, i) >= 0x80) {
            return false;
        }
    }
    return true;
}

struct Mp3Frame {
    std::size_t length = 0;
    unsigned sameInEveryFrame = 0;  // the header's version, layer and sample rate bits
};

// The MPEG audio frame whose header starts b: Layer III only, the one the
// plug-in played.
std::optional<Mp3Frame> mp3Frame(std::string_view b) {
    if (b.size() < 4 || byteAt(b, 0) != 0xff || (byteAt(b, 1) & 0xe0) != 0xe0) {
        return std::nullopt;
    }
    const unsigned version = (byteAt(b, 1) >> 3) & 3;  // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
    const unsigned layer = (byteAt(b, 1) >> 1) & 3;
    const unsigned bitrateIndex = byteAt(b, 2) >> 4;
    const unsigned rateIndex = (byteAt(b, 2) >> 2) & 3;
    const unsigned emphasis = byteAt(b, 3) & 3;
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 ||
        emphasis == 2) {
        return std::nullopt;
    }
    static constexpr unsigned mpeg1Kbps[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                             112, 128, 160, 192, 224, 256, 320};
    static constexpr unsigned mpeg2Kbps[] = {0,  8,  16, 24,  32,  40,  48, 56,
                                             64, 80, 96, 112, 128, 144, 160};
    static constexpr unsigned mpeg1Rates[] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const unsigned rate = mpeg1Rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const unsigned bitsPerSecond = (mpeg1 ? mpeg1Kbps : mpeg2Kbps)[bitrateIndex] * 1000;
    const unsigned padding = (byteAt(b, 2) >> 1) & 1;
    return Mp3Frame{(mpeg1 ? 144 : 72) * bitsPerSecond / rate + padding,
                    (byteAt(b, 1) & 0xfe) << 8 | (byteAt(b, 2) & 0x0c)};
}

// A frame, and where the bytes reach the next one, its header too.
bool isMp3Frames(std::string_view b) {
    const std::optional<Mp3Frame> first = mp3Frame(b);
    if (!first || b.size() <= first->length) {
        return first.has_value();
    }
    const std::string_view next = b.substr(first->length);
    if (next.size() < 4) {
        return byteAt(next, 0) == 0xff &&
               (next.size() < 2 || (byteAt(next, 1) & 0xfe) == (byteAt(b, 1) & 0xfe));
    }
    const std::optional<Mp3Frame> second = mp3Frame(next);
    return second && second->sameInEveryFrame == first->sameInEveryFrame;
}

bool isJpeg(std::string_view b) {
    if (b.size() < 4 || !b.starts_with("\xff\xd8\xff")) {
        return false;
    }
    // The markers a JPEG file starts with: APPn, tables, a frame, a comment,
    // a restart interval.
    const unsigned marker = byteAt(b, 3);
    const bool starts = (marker >= 0xe0 && marker <= 0xef) || marker == 0xdb ||
                        (marker >= 0xc0 && marker <= 0xc2) || marker == 0xc4 || marker == 0xfe ||
                        marker == 0xdd;
    return starts && (b.size() < 6 || (byteAt(b, 4) << 8 | byteAt(b, 5)) >= 2);
}

bool isPng(std::string_view b) {
    constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    if (b.size() < 16 || !b.starts_with(signature) || be32(b, 8) != 13 ||
        b.substr(12, 4) != "IHDR") {
        return false;
    }
    const auto side = [&b](std::size_t i) { return be32(b, i) >= 1 && be32(b, i) < (1u << 31); };
    return b.size() < 24 || (side(16) && side(20));
}

bool isGif(std::string_view b) {
    if (b.size() < 13 || !(b.starts_with("GIF87a") || b.starts_with("GIF89a"))) {
        return false;
    }
    // Flash's largest bitmap side; text after "GIF89a" (JSONP "GIF89a({")
    // makes a side of 8192 or more.
    const auto side = [&b](std::size_t i) { return le16(b, i) >= 1 && le16(b, i) <= 8191; };
    if (!side(6) || !side(8)) {
        return false;
    }
    const unsigned packed = byteAt(b, 10);
    const bool colourTable = (packed & 0x80) != 0;
    const std::size_t next = 13 + (colourTable ? 3 * (2u << (packed & 7)) : 0);
    if (next < b.size()) {
        return byteAt(b, next) == 0x21 || byteAt(b, next) == 0x2c;  // an extension or an image
    }
    return colourTable;  // the table runs past the bytes given
}

}  // namespace

bool isShownContent(std::string_view /*contentType*/, std::string_view firstBytes) {
    return isSwf(firstBytes) || isFlv(firstBytes) || isMp4(firstBytes) || isId3Tag(firstBytes) ||
           isMp3Frames(firstBytes) || isJpeg(firstBytes) || isPng(firstBytes) || isGif(firstBytes);
}

}  // namespace kivo
