// Live streams for the player tests, made by Debian's ffmpeg while the test
// runs (never committed).
#pragma once

#include <string>
#include <string_view>

namespace kivo::test {

// An FLV of H.264 (baseline) video, a moving test picture with a running
// counter, and AAC sound (a tone), seconds long; empty when ffmpeg is
// missing or fails, with the reason in why.
std::string h264AacFlv(int seconds, std::string& why);

// How an MP4 of the test picture and tone is laid out.
struct Mp4Shape {
    int seconds = 2;
    bool moovFirst = true;  // -movflags +faststart; else the moov follows the samples
    bool bFrames = false;   // H.264 Main with B-frames (composition offsets); else Baseline
    bool video = true;
    bool audio = true;
    int width = 320;
    int height = 240;
};

// An MP4 of H.264 video and AAC sound as shape says, made with ffmpeg;
// empty when ffmpeg is missing or fails, with the reason in why.
std::string h264AacMp4(const Mp4Shape& shape, std::string& why);

// An FLV of a small moving Sorenson H.263 picture and a 440 Hz tone at 0.4
// of full scale, seconds long, the tone encoded by ffmpeg's encoder (e.g.
// "pcm_s16le", "adpcm_swf", "libmp3lame", "nellymoser", "libspeex", "aac")
// at sampleRate with channels; empty when ffmpeg is missing, lacks the
// encoder or cannot put that sound into FLV, with the reason in why.
std::string toneFlv(const std::string& encoder, int sampleRate, int channels, int seconds,
                    std::string& why);

// The tone's frequency in toneFlv.
inline constexpr int toneHz = 440;

}  // namespace kivo::test
