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

// A scratch folder of the test's own, removed with everything in it at the
// end of the scope.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // The path of name in the folder.
    std::string file(const std::string& name) const;
    // Writes bytes to name; its path.
    std::string write(const std::string& name, std::string_view bytes) const;

  private:
    std::string path_;
};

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
