// A few seconds of a room's live stream, read back by Debian's ffprobe and
// ffmpeg: the stream must be what a real FLV reader takes it for, and the
// decoded pictures must be the pictures that were encoded (a wrong
// transform, quantizer, scan order or variable-length code shows up as a
// decoding error or as a picture far from the original).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/live_room_stream.h"
#include "support/child_process.h"
#include "support/environment.h"
#include "support/peer_tools.h"

namespace kivo::media {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t room = 731;
constexpr int seconds = 3;
constexpr int frames = seconds * liveFramesPerSecond;

class LiveStreamFfmpegTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ffprobe_ = test::findProgram("ffprobe");
        ffmpeg_ = test::findProgram("ffmpeg");
        dir_ = fs::temp_directory_path() / ("kivo-live-stream-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        std::ofstream out(flv(), std::ios::binary);
        out << LiveRoomStream::header();
        const LiveRoomStream stream(room);
        for (int k = 0; k < frames; ++k) {
            out << stream.frameTags(static_cast<std::uint64_t>(k));
        }
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string flv() const { return (dir_ / "room.flv").string(); }

    // What a tool wrote on stdout; the test fails when it does not end well.
    std::string run(const std::string& program, const std::vector<std::string>& args) {
        const test::ChildResult result =
            test::runChild(program, args, test::environmentWithoutProxy());
        EXPECT_EQ(result.exitCode, 0) << program << ": " << result.err;
        // Any complaint about the bitstream ("illegal dc", "ac-tex damaged")
        // is a fault of the encoder even when the tool gets on.
        EXPECT_EQ(result.err, "") << program;
        return result.out;
    }

    std::string decodeTo(const std::vector<std::string>& outputArgs) {
        const std::string file = (dir_ / "decoded.raw").string();
        std::vector<std::string> args = {"-nostdin", "-v", "error", "-i", flv()};
        args.insert(args.end(), outputArgs.begin(), outputArgs.end());
        args.push_back(file);
        run(ffmpeg_, args);
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string ffprobe_;
    std::string ffmpeg_;
    fs::path dir_;
};

// Peak signal-to-noise ratio of decoded against original, in dB.
double psnr(const std::uint8_t* original, const std::uint8_t* decoded, std::size_t size) {
    double squares = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const double d = double(original[i]) - double(decoded[i]);
        squares += d * d;
    }
    return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(size) / squares);
}

TEST_F(LiveStreamFfmpegTest, FfprobeSeesSparkVideoAndPcmSound) {
    KIVO_REQUIRE_PEER_TOOL(!ffprobe_.empty(), "ffprobe (Debian package ffmpeg)");
    const std::string out = run(
        ffprobe_, {"-v", "error", "-show_entries",
                   "stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate,channels",
                   "-of", "default=noprint_wrappers=1", flv()});
    for (const char* line :
         {"codec_type=video", "codec_name=flv1", "width=320", "height=240", "r_frame_rate=12/1",
          "codec_type=audio", "codec_name=pcm_s16le", "sample_rate=11025", "channels=1"}) {
        EXPECT_NE(out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << out;
    }
}

// Compared as YUV 4:2:0 rather than gray: ffmpeg's gray output stretches
// studio-range luma to full range, and the chroma planes are checked too.
TEST_F(LiveStreamFfmpegTest, DecodedPicturesAreTheEncodedOnes) {
    KIVO_REQUIRE_PEER_TOOL(!ffmpeg_.empty(), "ffmpeg (Debian package ffmpeg)");
    const std::string decoded = decodeTo(
        {"-map", "0:v", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p"});
    const std::size_t lumaSize = liveWidth * liveHeight;
    const std::size_t frameSize = lumaSize * 3 / 2;
    ASSERT_EQ(decoded.size(), frameSize * frames);
    const LiveRoomStream stream(room);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(decoded.data());
    for (int k = 0; k < frames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const YuvPicture original = stream.picture(static_cast<std::uint64_t>(k));
        const std::uint8_t* frame = bytes + frameSize * static_cast<std::size_t>(k);
        // Quantizer 4 on sharp digits keeps about 50 dB; a transposed
        // transform or a wrong scan order falls below 20.
        EXPECT_GT(psnr(original.y.data(), frame, lumaSize), 40.0);
        EXPECT_GT(psnr(original.cb.data(), frame + lumaSize, lumaSize / 4), 40.0);
        EXPECT_GT(psnr(original.cr.data(), frame + lumaSize * 5 / 4, lumaSize / 4), 40.0);
    }
    // The clock moves: two seconds apart, the decoded pictures differ.
    const std::size_t later = frameSize * 2 * liveFramesPerSecond;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < lumaSize; ++i) {
        changed += std::abs(int(bytes[i]) - int(bytes[later + i])) > 64 ? 1 : 0;
    }
    EXPECT_GT(changed, 100u);
}

TEST_F(LiveStreamFfmpegTest, SoundIsTheRoomsTone) {
    KIVO_REQUIRE_PEER_TOOL(!ffmpeg_.empty(), "ffmpeg (Debian package ffmpeg)");
    const std::string decoded = decodeTo({"-map", "0:a", "-f", "s16le", "-acodec", "pcm_s16le"});
    ASSERT_EQ(decoded.size(), std::size_t{2} * liveSampleRate * seconds);
    std::vector<int> samples;
    for (std::size_t i = 0; i + 1 < decoded.size(); i += 2) {
        samples.push_back(
            std::int16_t(std::uint8_t(decoded[i]) | std::uint8_t(decoded[i + 1]) << 8));
    }
    // Room 731 is 731 mod 24 = 11 semitones above 220 Hz: 415.3 Hz, counted
    // by its rising zero crossings over the three seconds.
    int rising = 0;
    int peak = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        rising += samples[i - 1] < 0 && samples[i] >= 0 ? 1 : 0;
        peak = std::max(peak, std::abs(samples[i]));
    }
    EXPECT_NEAR(rising / double(seconds), 415.3, 1.0);
    EXPECT_GT(peak, 4000);
    EXPECT_LT(peak, 16000);
}

}  // namespace
}  // namespace kivo::media
