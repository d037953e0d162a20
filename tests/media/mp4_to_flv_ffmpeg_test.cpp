// MP4s made by Debian's ffmpeg, made FLV as they arrive in pieces, read
// back by ffprobe and decoded by ffmpeg: the same codecs and packets, the
// same duration, the pictures in the same order of showing, and no
// decoding error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "media/flv_reader.h"
#include "media/mp4_to_flv.h"
#include "support/child_process.h"
#include "support/environment.h"
#include "support/peer_tools.h"
#include "support/temp_folder.h"
#include "support/test_streams.h"

namespace kivo::media {
namespace {

struct Row {
    const char* name;
    test::Mp4Shape shape;
};

const Row rows[] = {
    {"moov_first", {.moovFirst = true}},
    {"moov_last", {.moovFirst = false}},
    {"b_frames", {.bFrames = true}},
    {"b_frames_moov_last", {.moovFirst = false, .bFrames = true}},
    {"video_only", {.audio = false}},
    {"audio_only", {.video = false}},
    {"wide_picture", {.width = 640, .height = 360}},
};

constexpr std::size_t pieceBytes = 4093;

class Mp4ToFlvFfmpegTest : public ::testing::TestWithParam<Row> {
  protected:
    // What ffprobe or ffmpeg wrote on stdout; the test fails when it does not end well.
    std::string run(const std::string& tool, const std::vector<std::string>& args) {
        const std::string program = test::findProgram(tool);
        const test::ChildResult result =
            test::runChild(program, args, test::environmentWithoutProxy());
        EXPECT_EQ(result.exitCode, 0) << tool << ": " << result.err;
        EXPECT_EQ(result.err, "") << tool;
        return result.out;
    }
    // "codec,type,packets" of each stream, sorted.
    std::vector<std::string> streams(const std::string& file) {
        std::istringstream lines(run(
            "ffprobe", {"-v", "error", "-count_packets", "-show_entries",
                        "stream=codec_name,codec_type,nb_read_packets", "-of", "csv=p=0", file}));
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);) {
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    double duration(const std::string& file) {
        return std::stod(run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                         "csv=p=0", file}));
    }
    // When each picture is shown, in milliseconds after the first, in order of decoding.
    std::vector<long> videoShowTimes(const std::string& file) {
        std::istringstream lines(
            run("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                            "packet=pts_time", "-of", "csv=p=0", file}));
        std::vector<long> out;
        for (std::string line; std::getline(lines, line);) {
            out.push_back(std::lround(std::stod(line) * 1000));
        }
        for (std::size_t i = out.size(); i-- > 0;) {
            out[i] -= out[0];
        }
        return out;
    }
};

TEST_P(Mp4ToFlvFfmpegTest, TheFlvHoldsWhatTheMp4Held) {
    const bool tools =
        !test::findProgram("ffmpeg").empty() && !test::findProgram("ffprobe").empty();
    KIVO_REQUIRE_PEER_TOOL(tools, "ffmpeg and ffprobe (Debian package ffmpeg)");
    const test::Mp4Shape& shape = GetParam().shape;
    std::string why;
    const std::string mp4 = test::h264AacMp4(shape, why);
    ASSERT_FALSE(mp4.empty()) << why;

    Mp4ToFlv remuxer;
    std::string flv;
    const auto pushBytes = [&](std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to; at += pieceBytes) {
            remuxer.push(std::string_view(mp4).substr(at, std::min(pieceBytes, to - at)), flv);
        }
    };
    // Half the file: with its moov first, samples are out already; with its
    // moov last, nothing is.
    pushBytes(0, mp4.size() / 2);
    if (shape.moovFirst) {
        flv::Reader reader;
        reader.feed(flv);
        int tags = 0;
        while (reader.next()) {
            ++tags;
        }
        EXPECT_GT(tags, 3) << "samples wait for the whole file";  // past the headers
    } else {
        EXPECT_EQ(flv, "") << "FLV before the moov arrived";
    }
    pushBytes(mp4.size() / 2, mp4.size());
    ASSERT_TRUE(remuxer.remuxing()) << remuxer.passThroughReason();
    ASSERT_TRUE(flv.starts_with("FLV\x01"));

    const test::TempFolder folder;
    const std::string mp4File = (folder.path() / "in.mp4").string();
    const std::string flvFile = (folder.path() / "out.flv").string();
    test::writeWholeFile(mp4File, mp4);
    test::writeWholeFile(flvFile, flv);
    EXPECT_EQ(streams(flvFile), streams(mp4File));
    EXPECT_NEAR(duration(flvFile), duration(mp4File), 0.1);
    if (shape.video) {
        const std::vector<long> want = videoShowTimes(mp4File);
        const std::vector<long> got = videoShowTimes(flvFile);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], want[i], 1) << "picture " << i;
        }
    }
    // Every packet decodes without a complaint.
    run("ffmpeg", {"-nostdin", "-v", "error", "-i", flvFile, "-f", "null", "-"});
}

INSTANTIATE_TEST_SUITE_P(Files, Mp4ToFlvFfmpegTest, ::testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivo::media
