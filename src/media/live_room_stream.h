// A room's endless live stream as FLV: Sorenson H.263 key frames of the
// room number and a running clock, and a steady tone of the room's own
// pitch. Each frame is made when it is asked for, so a stream costs one
// frame of memory however long it runs, and the same frame comes out the
// same every time.
#pragma once

#include <cstdint>
#include <string>

#include "media/yuv_picture.h"

namespace kivo::media {

inline constexpr int liveFramesPerSecond = 12;
inline constexpr int liveWidth = 320;
inline constexpr int liveHeight = 240;
// Mono 16-bit PCM; one audio tag goes with each video frame.
inline constexpr int liveSampleRate = 11025;
inline constexpr int liveToneAmplitude = 8000;
// Sharp enough for the digits' edges, cheap in bits on the flat background.
inline constexpr int liveQuantizer = 4;

class LiveRoomStream {
  public:
    explicit LiveRoomStream(std::uint64_t room);

    // The FLV file header announcing audio and video: the stream's first
    // bytes, before frame 0.
    static std::string header();
    // Milliseconds from the stream's start to frame (rounded down); it wraps
    // after 2^32 ms (49 days), as FLV timestamps do.
    static std::uint32_t frameTimestampMs(std::uint64_t frame);
    // The audio samples that go with frame: those from its start up to the
    // next frame's, numbered from the stream's start.
    static std::uint64_t firstSampleOf(std::uint64_t frame);

    // What frame shows (the encoded picture before encoding).
    YuvPicture picture(std::uint64_t frame) const;
    // The audio tag, then the video tag of frame, each with its
    // PreviousTagSize; header() and frames 0, 1, 2 ... in turn make the
    // stream.
    std::string frameTags(std::uint64_t frame) const;

  private:
    std::uint64_t room_;
    double toneHz_;
};

}  // namespace kivo::media
