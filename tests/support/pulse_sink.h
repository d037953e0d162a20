// Hearing what a program plays: a private PulseAudio daemon of the test's
// own whose only sink is a null sink, its monitor recorded to a file, and
// the level and pitch of what was recorded. Free of any test framework.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kivo::test {

class ChildProcess;

class PulseNullSink {
  public:
    // The rate and channels the monitor is recorded at.
    static constexpr int recordRate = 44100;

    // Starts the daemon (pulseaudio and pactl of the Debian packages
    // pulseaudio and pulseaudio-utils) with its socket in a folder of its
    // own, and waits until it answers (10 s at most).
    PulseNullSink();
    // Stops the recording and the daemon, and removes the folder.
    ~PulseNullSink();
    PulseNullSink(const PulseNullSink&) = delete;
    PulseNullSink& operator=(const PulseNullSink&) = delete;

    // Why the daemon is not there; empty while it is.
    const std::string& failure() const { return failure_; }
    // For PULSE_SERVER: "unix:" and the daemon's socket.
    std::string server() const;

    // Records the sink's monitor (mono, 16 bits, recordRate) from now on,
    // until stopRecording or the next startRecording; false with failure()
    // saying why when parec could not start.
    bool startRecording();
    void stopRecording();
    // What has been recorded so far, oldest first (the recorder starts
    // writing a moment after it started).
    std::vector<std::int16_t> recorded() const;

  private:
    std::string folder_;
    std::string failure_;
    std::unique_ptr<ChildProcess> daemon_;
    std::unique_ptr<ChildProcess> recorder_;
};

// Root mean square of samples (0 for none).
double rmsOf(std::span<const std::int16_t> samples);

// The frequency of the tone in samples, taken at rate: the median period
// between its rises through zero (each after a swing below a fifth of the
// RMS, so that noise around zero does not count); 0 for silence.
double toneFrequencyOf(std::span<const std::int16_t> samples, int rate);

}  // namespace kivo::test
