/*
 * Runs a private pulseaudio daemon in a fresh temporary folder, with a null sink and an anonymous
 * unix socket, and polls it with pactl until it answers. Recording runs parec under a shell that
 * writes the sink's monitor to recorded.raw in that folder, and recorded() decodes that file into
 * samples. failure_ holds the first reason anything went wrong, and startRecording refuses to run
 * once it is set. rmsOf and toneFrequencyOf then measure the level and pitch of those samples.
 */
#include "support/pulse_sink.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/child_process.h"

namespace kivo::test {
namespace {

// The same name goes into daemon.pa and into parec's --device, where ".monitor" is appended, so
// the two must match.
constexpr const char* sinkName = "kivo_test_sink";
constexpr auto startLimit = std::chrono::seconds(10);

// A file that cannot be opened gives an empty string, so recorded() before any recording returns
// no samples.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

PulseNullSink::PulseNullSink() {
    const std::string daemon = findProgram("pulseaudio");
    const std::string pactl = findProgram("pactl");
    // parec is only run by startRecording, but it is checked here so that its absence shows in
    // failure() from the start.
    if (daemon.empty() || pactl.empty() || findProgram("parec").empty()) {
        failure_ =
            "pulseaudio or its tools (Debian packages pulseaudio, pulseaudio-utils) "
            "are missing";
        return;
    }
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the XXXXXX in place. An unset or empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kivo-pulse.XXXXXX";
    if (!mkdtemp(pattern.data())) {
        failure_ = "no folder for the sound daemon in " + pattern;
        return;
    }
    folder_ = pattern;
    // Only what the test needs: no hardware, no session bus, no cookie.
    std::ofstream(folder_ + "/daemon.pa")
        << "load-module module-null-sink sink_name=" << sinkName << " rate=" << recordRate
        << " channels=2\n"
        << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << folder_
        << "/native\n"
        << "set-default-sink " << sinkName << "\n";
    // HOME and the XDG folders point into the private folder, so the daemon keeps its state there.
    const std::vector<std::string> environment = environmentWithoutProxy(
        {"HOME=" + folder_, "XDG_RUNTIME_DIR=" + folder_, "XDG_CONFIG_HOME=" + folder_});
    daemon_ = std::make_unique<ChildProcess>(
        daemon,
        std::vector<std::string>{"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                 "--system=no", "--log-level=error",
                                 "--log-target=file:" + folder_ + "/daemon.log", "-F",
                                 folder_ + "/daemon.pa"},
        environment);
    if (!daemon_->started()) {
        failure_ = "pulseaudio did not start: " + daemon_->err();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + startLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        // A successful pactl info over the private socket is the sign that the daemon is ready.
        if (runChild(pactl, {"--server", server(), "info"}, environment).exitCode == 0) {
            return;
        }
        // A deadline of now only checks whether the daemon has already exited, without waiting for
        // it. An exit leaves the loop early, so its log is reported.
        if (daemon_->waitForExit(std::chrono::steady_clock::now()) >= 0) {
            break;  // it ended
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Reached on timeout or early exit. The daemon's own error log becomes the reason.
    failure_ = "pulseaudio did not answer: " + readFile(folder_ + "/daemon.log");
}

// The recorder stops first, then the daemon, and only then is the folder removed, so nothing is
// still writing into it. Errors are ignored so that the destructor cannot throw.
PulseNullSink::~PulseNullSink() {
    recorder_.reset();
    daemon_.reset();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string PulseNullSink::server() const {
    return "unix:" + folder_ + "/native";
}

// Resetting first ends any earlier recording. The shell's > then truncates recorded.raw, so each
// recording starts from an empty file.
bool PulseNullSink::startRecording() {
    recorder_.reset();
    if (!failure_.empty()) {
        return false;
    }
    // parec writes raw samples to its standard output: a shell sends them to
    // a file, so that no pipe fills while the test waits.
    const std::string command = "exec parec --server='" + server() + "' --device=" + sinkName +
                                ".monitor --format=s16le --rate=" + std::to_string(recordRate) +
                                " --channels=1 --raw --latency-msec=20 > '" + folder_ +
                                "/recorded.raw'";
    // exec makes the shell become parec, so the child being stopped is parec itself.
    recorder_ = std::make_unique<ChildProcess>("/bin/sh", std::vector<std::string>{"-c", command},
                                               environmentWithoutProxy());
    if (!recorder_->started()) {
        failure_ = "parec did not start: " + recorder_->err();
        return false;
    }
    return true;
}

void PulseNullSink::stopRecording() {
    recorder_.reset();
}

// Decodes s16le, low byte first: bytes 0x34 0x12 give 0x1234, and 0xFF 0xFF give -1. A trailing
// odd byte is dropped.
std::vector<std::int16_t> PulseNullSink::recorded() const {
    const std::string bytes = readFile(folder_ + "/recorded.raw");
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto low = static_cast<unsigned char>(bytes[2 * i]);
        const auto high = static_cast<unsigned char>(bytes[2 * i + 1]);
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
    }
    return samples;
}

double rmsOf(std::span<const std::int16_t> samples) {
    if (samples.empty()) {
        return 0;
    }
    double sum = 0;
    for (const std::int16_t s : samples) {
        sum += static_cast<double>(s) * s;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// Silence gives an RMS of 0 and so a margin of 0, which returns 0.
double toneFrequencyOf(std::span<const std::int16_t> samples, int rate) {
    const double margin = rmsOf(samples) / 5;
    if (margin <= 0 || rate <= 0) {
        return 0;
    }
    // Where the wave rises through zero after it was below -margin, to a
    // fraction of a sample; the median of the periods between them, so that
    // a gap or a click changes a few periods, not the answer.
    std::vector<double> rises;
    bool low = false;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // Hysteresis: a rise counts only after the wave has dipped below -margin, and low is
        // cleared at each rise, so wobbles around zero count once at most.
        if (samples[i] < -margin) {
            low = true;
        } else if (low && samples[i - 1] < 0 && samples[i] >= 0) {
            low = false;
            const double before = samples[i - 1];
            const double after = samples[i];
            // Linear interpolation: before=-100 at i-1=9 and after=300 give 9 + 100/400 = 9.25.
            rises.push_back(static_cast<double>(i - 1) + (-before) / (after - before));
        }
    }
    // At least three rises are needed, which makes at least two periods.
    if (rises.size() < 3) {
        return 0;
    }
    std::vector<double> periods;
    for (std::size_t i = 1; i < rises.size(); ++i) {
        periods.push_back(rises[i] - rises[i - 1]);
    }
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    // nth_element places the median (the upper middle for an even count) at size/2. A median
    // period of 100 samples at 44100 gives 441 Hz.
    return rate / periods[periods.size() / 2];
}

}  // namespace kivo::test
