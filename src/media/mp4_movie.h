// What an MP4's movie box (moov) says of its H.264 video and AAC audio:
// the decoders' configurations, and every sample's place in the file and
// time in milliseconds, the two tracks interleaved by time, as FLV carries
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::media::mp4 {

enum class TrackKind : std::uint8_t { video, audio };

struct Sample {
    std::uint64_t offset = 0;  // in the file
    std::uint32_t size = 0;
    std::uint32_t timeMs = 0;        // when it is decoded
    std::int32_t compositionMs = 0;  // shown this much later
    TrackKind kind = TrackKind::video;
    bool key = false;
};

struct VideoTrack {
    std::string avcConfig;  // the AVCDecoderConfigurationRecord (avcC)
    int width = 0;
    int height = 0;
    double framesPerSecond = 0;
};

struct AudioTrack {
    std::string audioSpecificConfig;  // from esds
    int sampleRate = 0;
    int channels = 0;
};

struct Movie {
    std::optional<VideoTrack> video;
    std::optional<AudioTrack> audio;
    double durationSeconds = 0;
    // Both tracks' samples by time, those of one time by place in the file.
    std::vector<Sample> samples;
};

// The first H.264 video track and the first AAC audio track of moov's body
// (other tracks are left out), with at most maxSamples samples in all.
// Throws Malformed, saying why, for a movie box that cannot be read, a
// fragmented movie (samples in moof boxes), one with neither track, times
// beyond FLV's 32-bit milliseconds, or a sample larger than an FLV tag.
Movie readMovie(std::string_view moov, std::size_t maxSamples);

}  // namespace kivo::media::mp4
