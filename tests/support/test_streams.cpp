#include "support/test_streams.h"

#include "support/child_process.h"

namespace kivo::test {

std::string h264AacFlv(int seconds, std::string& why) {
    const std::string ffmpeg = findProgram("ffmpeg");
    if (ffmpeg.empty()) {
        why = "ffmpeg (Debian package ffmpeg) is missing";
        return {};
    }
    const std::string length = std::to_string(seconds);
    const ChildResult made = runChild(ffmpeg,
                                      {"-nostdin",
                                       "-v",
                                       "error",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "testsrc=size=320x240:rate=10",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=frequency=440:sample_rate=44100",
                                       "-t",
                                       length,
                                       "-c:v",
                                       "libx264",
                                       "-profile:v",
                                       "baseline",
                                       "-pix_fmt",
                                       "yuv420p",
                                       "-g",
                                       "25",
                                       "-c:a",
                                       "aac",
                                       "-b:a",
                                       "64k",
                                       "-f",
                                       "flv",
                                       "pipe:1"},
                                      {});
    if (made.exitCode != 0 || made.out.empty()) {
        why = "ffmpeg failed: " + made.err;
        return {};
    }
    return made.out;
}

std::string toneFlv(const std::string& encoder, int sampleRate, int channels, int seconds,
                    std::string& why) {
    const std::string ffmpeg = findProgram("ffmpeg");
    if (ffmpeg.empty()) {
        why = "ffmpeg (Debian package ffmpeg) is missing";
        return {};
    }
    const std::string tone =
        "aevalsrc=0.4*sin(2*PI*" + std::to_string(toneHz) + "*t):s=" + std::to_string(sampleRate);
    const ChildResult made = runChild(ffmpeg,
                                      {"-nostdin",
                                       "-v",
                                       "error",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "testsrc=size=160x120:rate=10",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       tone,
                                       "-t",
                                       std::to_string(seconds),
                                       "-c:v",
                                       "flv",
                                       "-b:v",
                                       "200k",
                                       "-c:a",
                                       encoder,
                                       "-ac",
                                       std::to_string(channels),
                                       "-ar",
                                       std::to_string(sampleRate),
                                       "-f",
                                       "flv",
                                       "pipe:1"},
                                      {});
    if (made.exitCode != 0 || made.out.empty()) {
        why = "ffmpeg could not make FLV with " + encoder + " at " + std::to_string(sampleRate) +
              " Hz: " + made.err;
        return {};
    }
    return made.out;
}

}  // namespace kivo::test
