// FLV, the container Flash Player's NetStream plays over HTTP: a file
// header, then tags (audio, video, script data), each followed by its own
// size so that a reader can walk back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo::media::flv {

enum class TagType : std::uint8_t { audio = 8, video = 9, scriptData = 18 };

// The kinds of tags a file holds.
struct TagKinds {
    bool audio = false;
    bool video = false;
};

// "FLV", version 1, which kinds of tags follow, the header size, and the
// PreviousTagSize of the (absent) tag before the first: 13 bytes.
std::string fileHeader(TagKinds kinds);

// Appends one tag: type, body size (24 bits), timestamp in milliseconds
// (low 24 bits, then the high 8), stream id 0, the body, and the tag's size
// (11 + body) as PreviousTagSize. A body of 16 MiB or more cannot be
// framed: std::invalid_argument.
void appendTag(std::string& out, TagType type, std::uint32_t timestampMs, std::string_view body);

// First byte of a video tag: a key frame in Sorenson H.263.
inline constexpr std::uint8_t sparkKeyFrame = 0x12;

// First byte of an audio tag of 16-bit little-endian mono PCM at
// sampleRate, which must be 5512, 11025, 22050 or 44100
// (std::invalid_argument otherwise).
std::uint8_t pcmMonoAudioFlags(int sampleRate);

}  // namespace kivo::media::flv
