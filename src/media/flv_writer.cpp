/*
 * Builds FLV from scratch: the 9-byte version-1 file header followed by a zero PreviousTagSize,
 * whole tags with their 11-byte header and trailing PreviousTagSize, and the flags byte for mono
 * 16-bit PCM.
 */
#include "media/flv_writer.h"

#include <stdexcept>

namespace kivo::media::flv {
namespace {

void appendBigEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xff));
    }
}

constexpr std::uint32_t tagHeaderSize = 11;
constexpr std::uint32_t maxBodySize = 0xffffff;

}  // namespace

std::string fileHeader(TagKinds kinds) {
    std::string out = "FLV";
    out.push_back(1);
    // 0x04 marks audio and 0x01 video, so both make 0x05.
    out.push_back(static_cast<char>((kinds.audio ? 0x04 : 0) | (kinds.video ? 0x01 : 0)));
    appendBigEndian(out, 9, 4);
    appendBigEndian(out, 0, 4);
    return out;
}

void appendTag(std::string& out, TagType type, std::uint32_t timestampMs, std::string_view body) {
    if (body.size() > maxBodySize) {
        throw std::invalid_argument("an FLV tag body is less than 16 MiB");
    }
    const auto size = static_cast<std::uint32_t>(body.size());
    out.reserve(out.size() + tagHeaderSize + size + 4);
    out.push_back(static_cast<char>(type));
    appendBigEndian(out, size, 3);
    // The low 24 bits of the timestamp come first, then the extended top byte, then a zero 3-byte
    // stream id.
    appendBigEndian(out, timestampMs & 0xffffff, 3);
    appendBigEndian(out, timestampMs >> 24, 1);
    appendBigEndian(out, 0, 3);
    out.append(body);
    // PreviousTagSize counts the header and body: a 100-byte body gives 111.
    appendBigEndian(out, tagHeaderSize + size, 4);
}

// Only the four FLV rates are accepted: 44100 gives 0x30 | 0x0C | 0x02 = 0x3E, and 5512 gives
// 0x32.
std::uint8_t pcmMonoAudioFlags(int sampleRate) {
    int rateCode = 0;
    switch (sampleRate) {
        case 5512:
            rateCode = 0;
            break;
        case 11025:
            rateCode = 1;
            break;
        case 22050:
            rateCode = 2;
            break;
        case 44100:
            rateCode = 3;
            break;
        default:
            throw std::invalid_argument("FLV audio rates are 5512, 11025, 22050 and 44100 Hz");
    }
    // Format 3 (PCM, little endian), the rate, 16-bit samples, mono.
    return static_cast<std::uint8_t>(3 << 4 | rateCode << 2 | 1 << 1);
}

}  // namespace kivo::media::flv
