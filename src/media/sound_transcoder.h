// Sound of one FLV audio format decoded with libavcodec and resampled with
// libswresample to 16-bit little-endian PCM at a rate and channel count of
// the caller's choice. Untrusted input: a packet that does not decode is
// refused with the decoder's reason, and what one packet may give is capped.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "media/flv_sound.h"

namespace kivo::media {

class SoundTranscoder {
  public:
    // What the PCM is made of.
    struct Output {
        int sampleRate = 44100;
        int channels = 2;
    };

    // A decoder for sound of flags (for AAC, config is the
    // AudioSpecificConfig of its sequence header); null with the reason in
    // why when libavcodec has no decoder for it or cannot open one.
    static std::unique_ptr<SoundTranscoder> open(const flv::SoundFlags& flags,
                                                 std::string_view config, Output output,
                                                 std::string& why);
    ~SoundTranscoder();
    SoundTranscoder(const SoundTranscoder&) = delete;
    SoundTranscoder& operator=(const SoundTranscoder&) = delete;

    // Decodes one packet (the tag's sound data) and appends the PCM it gives
    // to pcm, until pcm holds maxBytes (the rest is dropped); false with the
    // reason in why when the packet does not decode. The resampler may hold a few
    // samples back for the next packet.
    bool transcode(std::string_view packet, std::string& pcm, std::size_t maxBytes,
                   std::string& why);

  private:
    struct Codec;
    explicit SoundTranscoder(std::unique_ptr<Codec> codec);
    bool drainFrames(std::string& pcm, std::size_t maxBytes, std::string& why);
    bool convert(std::string& pcm, std::size_t maxBytes, std::string& why);

    std::unique_ptr<Codec> codec_;
};

}  // namespace kivo::media
