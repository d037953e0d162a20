/*
 * Builds test media while the test runs by running ffmpeg with its lavfi generators (a test
 * picture and a tone) as inputs, and returns the encoded bytes as a string. Each maker finds the
 * program with findProgram, builds an argument list, runs it with runChild, and checks both the
 * exit code and that some bytes arrived. On any failure it returns an empty string and puts the
 * reason in the caller's why, so callers only need to test for empty. The FLV makers take ffmpeg's
 * standard output, while the MP4 maker has ffmpeg write a file in a temporary folder and reads it
 * back.
 */
#include "support/test_streams.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace kivo::test {

std::string h264AacFlv(int seconds, std::string& why) {
    const std::string ffmpeg = findProgram("ffmpeg");
    // An empty path from findProgram means there is no ffmpeg to run, so nothing is started and
    // the caller gets an empty string with a reason.
    if (ffmpeg.empty()) {
        why = "ffmpeg (Debian package ffmpeg) is missing";
        return {};
    }
    // -t cuts both endless lavfi sources to this many seconds. With -g 25 at 10 frames per second,
    // a key frame comes at least every 2.5 seconds.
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
    // A zero exit with no bytes on standard output still counts as failure, because an empty
    // string is how callers recognise an error.
    if (made.exitCode != 0 || made.out.empty()) {
        why = "ffmpeg failed: " + made.err;
        return {};
    }
    return made.out;
}

std::string h264AacMp4(const Mp4Shape& shape, std::string& why) {
    const std::string ffmpeg = findProgram("ffmpeg");
    if (ffmpeg.empty()) {
        why = "ffmpeg (Debian package ffmpeg) is missing";
        return {};
    }
    // The folder object holds the output file for this run, and the bytes are read into memory
    // before it goes out of scope at return.
    const TempFolder folder;
    const std::string out = (folder.path() / "made.mp4").string();
    const std::string length = std::to_string(shape.seconds);
    // Inputs come first, each with its own -f lavfi, then the output options (-t, codecs,
    // movflags), then the output format and path last, as ffmpeg applies options to the file that
    // follows them.
    std::vector<std::string> args = {"-nostdin", "-v", "error"};
    // If video is false, neither the picture input nor the video codec options are added, so the
    // file holds sound only; audio false likewise drops the tone. For example, width 640 and
    // height 360 give testsrc=size=640x360:rate=10.
    if (shape.video) {
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "testsrc=size=" + std::to_string(shape.width) + "x" +
                                     std::to_string(shape.height) + ":rate=10"});
    }
    if (shape.audio) {
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"});
    }
    args.insert(args.end(), {"-t", length});
    if (shape.video) {
        args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25"});
        // Baseline H.264 has no B-frames, so asking for them also switches the profile to Main and
        // asks for up to two B-frames between references.
        if (shape.bFrames) {
            args.insert(args.end(), {"-profile:v", "main", "-bf", "2"});
        } else {
            args.insert(args.end(), {"-profile:v", "baseline"});
        }
    }
    if (shape.audio) {
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k"});
    }
    // +faststart has ffmpeg move the moov box ahead of the samples once writing is done; without
    // it the moov stays after the samples.
    if (shape.moovFirst) {
        args.insert(args.end(), {"-movflags", "+faststart"});
    }
    args.insert(args.end(), {"-f", "mp4", out});
    const ChildResult made = runChild(ffmpeg, args, {});
    // The file is read even after a failed run; a missing file reads as empty, and the check below
    // treats empty bytes as failure.
    std::ifstream in(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (made.exitCode != 0 || bytes.empty()) {
        why = "ffmpeg failed: " + made.err;
        return {};
    }
    return bytes;
}

std::string toneFlv(const std::string& encoder, int sampleRate, int channels, int seconds,
                    std::string& why) {
    const std::string ffmpeg = findProgram("ffmpeg");
    if (ffmpeg.empty()) {
        why = "ffmpeg (Debian package ffmpeg) is missing";
        return {};
    }
    // aevalsrc computes every sample as 0.4 times a sine at toneHz, sampled at sampleRate. At 440
    // Hz and 44100 Hz, one period spans about 100.2 samples.
    const std::string tone =
        "aevalsrc=0.4*sin(2*PI*" + std::to_string(toneHz) + "*t):s=" + std::to_string(sampleRate);
    // The generated tone is mono at sampleRate; -ac and -ar make ffmpeg convert it to the channel
    // count and rate given to the encoder.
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
    // The reason names the encoder and the rate, so a caller trying several combinations can tell
    // which one ffmpeg refused.
    if (made.exitCode != 0 || made.out.empty()) {
        why = "ffmpeg could not make FLV with " + encoder + " at " + std::to_string(sampleRate) +
              " Hz: " + made.err;
        return {};
    }
    return made.out;
}

}  // namespace kivo::test
