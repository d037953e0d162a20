// What an FLV audio tag says about its sound: the first byte of its body
// (format, rate, sample size, channels) and, for AAC, the packet type and
// the AudioSpecificConfig of the sequence header, which carries the real
// rate and channels. Untrusted input: every read is checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kivo::media::flv {

// The FLV SoundFormat values.
enum class SoundFormat : std::uint8_t {
    pcmPlatformEndian = 0,
    adpcm = 1,
    mp3 = 2,
    pcmLittleEndian = 3,
    nellymoser16kHz = 4,
    nellymoser8kHz = 5,
    nellymoser = 6,
    g711ALaw = 7,
    g711MuLaw = 8,
    aac = 10,
    speex = 11,
    mp38kHz = 14,
    deviceSpecific = 15,
};

// The sound of an audio tag as the tag's own byte announces it; the rate is
// the nominal one of the flags (5512, 11025, 22050, 44100), except for the
// formats whose rate is fixed (Nellymoser 8 and 16 kHz, MP3 8 kHz, Speex).
struct SoundFlags {
    SoundFormat format = SoundFormat::pcmLittleEndian;
    int sampleRate = 0;
    int channels = 1;
    bool sixteenBit = true;
    bool operator==(const SoundFlags&) const = default;
};

// The flags of an audio tag's body; nothing for an empty body.
std::optional<SoundFlags> soundFlagsOf(std::string_view body);

// An AAC tag: a sequence header (its data is the AudioSpecificConfig) or
// raw frames.
struct AacPacket {
    bool sequenceHeader = false;
    std::string_view data;
};
// Nothing when the body is too short to be one.
std::optional<AacPacket> aacPacketOf(std::string_view body);

// The parts of an AudioSpecificConfig that tell how it sounds.
struct AacConfig {
    int objectType = 0;
    int sampleRate = 0;
    int channels = 0;  // 0: the channels are given in the stream itself
};
// Nothing when config is too short, or names a rate index that is reserved.
std::optional<AacConfig> aacConfigOf(std::string_view config);

}  // namespace kivo::media::flv
