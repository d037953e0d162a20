// Live streams for the player tests, made by Debian's ffmpeg while the test
// runs (never committed).
#pragma once

#include <string>

namespace kivo::test {

// An FLV of H.264 (baseline) video, a moving test picture with a running
// counter, and AAC sound (a tone), seconds long; empty when ffmpeg is
// missing or fails, with the reason in why.
std::string h264AacFlv(int seconds, std::string& why);

}  // namespace kivo::test
