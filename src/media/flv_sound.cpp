/*
 * Reads the sound description of FLV audio tags. soundFlagsOf splits the first body byte into
 * format, nominal rate, sample size and channels, then overrides the rate (and for Speex the
 * channels) for fixed formats. aacPacketOf reads the AAC packet type byte. aacConfigOf reads the
 * leading fields of an AudioSpecificConfig with a bit reader that returns nothing rather than
 * reading past the data.
 */
#include "media/flv_sound.h"

#include <array>

namespace kivo::media::flv {
namespace {

// Indexed by the 2-bit rate field of the flags byte.
constexpr std::array<int, 4> flagRates{5512, 11025, 22050, 44100};
constexpr std::array<int, 13> aacRates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};

// Reads bits most significant first; reads past the end give nothing.
class BitReader {
  public:
    explicit BitReader(std::string_view bytes) : bytes_(bytes) {}
    // Gives nothing if any requested bit is missing; bits read before that still advance
    // position_.
    std::optional<std::uint32_t> read(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (position_ >= bytes_.size() * 8) {
                return std::nullopt;
            }
            const auto byte = static_cast<unsigned char>(bytes_[position_ / 8]);
            value = value << 1 | ((byte >> (7 - position_ % 8)) & 1u);
            ++position_;
        }
        return value;
    }

  private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

}  // namespace

std::optional<SoundFlags> soundFlagsOf(std::string_view body) {
    if (body.empty()) {
        return std::nullopt;
    }
    // For example 0xAF gives format 10 (AAC), rate index 3 (44100), 16-bit, stereo.
    const auto byte = static_cast<unsigned char>(body[0]);
    SoundFlags flags;
    flags.format = static_cast<SoundFormat>(byte >> 4);
    flags.sampleRate = flagRates[(byte >> 2) & 3];
    flags.sixteenBit = (byte & 2) != 0;
    flags.channels = (byte & 1) != 0 ? 2 : 1;
    switch (flags.format) {
        case SoundFormat::nellymoser8kHz:
        case SoundFormat::mp38kHz:
        case SoundFormat::g711ALaw:
        case SoundFormat::g711MuLaw:
            flags.sampleRate = 8000;
            break;
        case SoundFormat::nellymoser16kHz:
            flags.sampleRate = 16000;
            break;
        case SoundFormat::speex:
            // Always wideband and mono in FLV, whatever the flags say.
            flags.sampleRate = 16000;
            flags.channels = 1;
            break;
        default:
            break;
    }
    return flags;
}

std::optional<AacPacket> aacPacketOf(std::string_view body) {
    if (body.size() < 2) {
        return std::nullopt;
    }
    // Packet type 0 is a sequence header and any other value counts as frames; the data starts
    // after the two bytes.
    return AacPacket{body[1] == 0, body.substr(2)};
}

std::optional<AacConfig> aacConfigOf(std::string_view config) {
    BitReader bits(config);
    AacConfig aac;
    std::optional<std::uint32_t> type = bits.read(5);
    // Type 31 is an escape: 6 more bits follow, and the type is 32 plus them, so 5 gives 37.
    if (type == 31u) {
        const std::optional<std::uint32_t> extended = bits.read(6);
        type = extended ? std::optional<std::uint32_t>(32 + *extended) : std::nullopt;
    }
    const std::optional<std::uint32_t> rateIndex = bits.read(4);
    if (!type || !rateIndex) {
        return std::nullopt;
    }
    aac.objectType = static_cast<int>(*type);
    // Index 15 means an explicit 24-bit rate, where 0 is rejected; indices 13 and 14 fall outside
    // the table and give nothing.
    if (*rateIndex == 15) {
        const std::optional<std::uint32_t> rate = bits.read(24);
        if (!rate || *rate == 0) {
            return std::nullopt;
        }
        aac.sampleRate = static_cast<int>(*rate);
    } else if (*rateIndex < aacRates.size()) {
        aac.sampleRate = aacRates[*rateIndex];
    } else {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> channels = bits.read(4);
    if (!channels) {
        return std::nullopt;
    }
    // The 4-bit channel configuration is kept as read, 0 to 15.
    aac.channels = static_cast<int>(*channels);
    return aac;
}

}  // namespace kivo::media::flv
