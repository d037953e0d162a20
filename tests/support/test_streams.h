// Live streams for the player tests, made by Debian's ffmpeg while the test
// runs (never committed).
#pragma once

#include <string>

namespace kivo::test {

// An FLV of H.264 (baseline) video, a moving test picture with a running
// counter, and AAC sound (a tone), seconds long; empty when ffmpeg is
// missing or fails, with the reason in why.
std::string h264AacFlv(int seconds, std::string& why);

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
