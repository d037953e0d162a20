/*
 * Builds each frame's audio and video tags from the frame number alone. The sample range, the
 * timestamps and the picture are all derived by integer arithmetic on frame, so frames can be made
 * in any order and come out the same each time.
 */
#include "media/live_room_stream.h"

#include <chrono>

#include "media/flv_writer.h"
#include "media/room_picture.h"
#include "media/sorenson_h263.h"
#include "media/tone.h"

namespace kivo::media {

LiveRoomStream::LiveRoomStream(std::uint64_t room) : room_(room), toneHz_(roomToneHz(room)) {}

std::string LiveRoomStream::header() {
    return flv::fileHeader({.audio = true, .video = true});
}

std::uint32_t LiveRoomStream::frameTimestampMs(std::uint64_t frame) {
    // Rounded down: at 12 frames per second, frame 5 is 5000 / 12 = 416 ms.
    return static_cast<std::uint32_t>(frame * 1000 / liveFramesPerSecond);
}

std::uint64_t LiveRoomStream::firstSampleOf(std::uint64_t frame) {
    // Frame 1 starts at sample 11025 / 12 = 918 and frame 2 at 1837. Both ends of a range come
    // from this one formula, so frames get 918 or 919 samples with no gap or overlap.
    return frame * liveSampleRate / liveFramesPerSecond;
}

YuvPicture LiveRoomStream::picture(std::uint64_t frame) const {
    return drawRoomPicture(room_, std::chrono::milliseconds(frame * 1000 / liveFramesPerSecond),
                           liveWidth, liveHeight);
}

std::string LiveRoomStream::frameTags(std::uint64_t frame) const {
    const std::uint64_t first = firstSampleOf(frame);
    const auto count = static_cast<int>(firstSampleOf(frame + 1) - first);
    std::string audio(1, static_cast<char>(flv::pcmMonoAudioFlags(liveSampleRate)));
    audio += sineSamplesPcm16(toneHz_, first, count, liveSampleRate, liveToneAmplitude);

    std::string video(1, static_cast<char>(flv::sparkKeyFrame));
    // Only the low 8 bits of the frame number are passed to the encoder.
    video += encodeSparkIntraPicture(picture(frame), static_cast<int>(frame & 0xff), liveQuantizer);

    std::string out;
    // The audio time comes from the first sample rather than the frame: frame 1 gives 918 * 1000 /
    // 11025 = 83 ms, the same as frameTimestampMs(1).
    flv::appendTag(out, flv::TagType::audio,
                   static_cast<std::uint32_t>(first * 1000 / liveSampleRate), audio);
    flv::appendTag(out, flv::TagType::video, frameTimestampMs(frame), video);
    return out;
}

}  // namespace kivo::media
