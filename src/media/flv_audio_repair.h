// FLV whose sound the emulator cannot play, made playable on its way: the
// audio tags decoded and handed on as 16-bit little-endian PCM at 44 kHz
// (FLV sound format 3), each with the timestamp of the tag it came from,
// in the stream's order; the header, video and script tags go on as they
// came. A stream whose first sound the emulator plays goes on untouched,
// byte for byte, from that sound on.
//
// Untrusted input: an audio tag that does not decode is dropped; a stream
// that stops being FLV, or whose sound fails again and again, goes on as
// it came from there, with the reason kept. What is held is one tag at
// most, and what one tag may give is capped (a second of sound, and at most
// maxPcmPerByte bytes of PCM for each byte of the tag).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "media/flv_reader.h"
#include "media/flv_sound.h"

namespace kivo::media {
class SoundTranscoder;
}

namespace kivo::media::flv {

// Whether the emulator plays sound of flags as it is (for AAC, with the
// AudioSpecificConfig aac of its sequence header).
bool emulatorPlays(const SoundFlags& flags, const std::optional<AacConfig>& aac);

class AudioRepair {
  public:
    struct Options {
        std::size_t maxTagBytes = 8u << 20;
        // Larger audio tags are dropped: sound comes in tags of a few KiB.
        std::size_t maxAudioTagBytes = 256u << 10;
        std::size_t maxPcmPerByte = 1024;
        // This many audio tags in a row that do not decode end the repair.
        int maxFailures = 50;
    };
    // The repaired sound's rate. Its tags say 44 kHz, which the emulator
    // takes for 44000 samples a second (not the 44100 Flash Player took):
    // sound made at 44000 plays at its pitch and keeps time with the picture.
    static constexpr int outputRate = 44000;

    AudioRepair();
    explicit AudioRepair(Options options);
    ~AudioRepair();
    AudioRepair(const AudioRepair&) = delete;
    AudioRepair& operator=(const AudioRepair&) = delete;

    // Takes the next bytes of the stream; appends to out what goes on.
    void push(std::string_view bytes, std::string& out);

    // True once the stream's sound is being repaired.
    bool repairing() const { return mode_ == Mode::repairing; }
    // Why the stream goes on as it came; empty while it is read.
    const std::string& passThroughReason() const { return passThrough_; }
    // Audio tags dropped so far, and why the last one was.
    int droppedTags() const { return dropped_; }
    const std::string& lastDropReason() const { return lastDrop_; }

  private:
    enum class Mode { judging, repairing, asItCame };

    void judge(const Tag& tag, std::string& out);
    void repair(const Tag& tag, std::string& out);
    void drop(std::string why);
    void passOn(std::string why, std::string& out);
    bool openTranscoder(const SoundFlags& flags);

    Options options_;
    Reader reader_;
    Mode mode_ = Mode::judging;
    bool headerSent_ = false;
    std::string passThrough_;
    std::unique_ptr<SoundTranscoder> transcoder_;
    std::optional<SoundFlags> transcoderFlags_;
    std::string aacConfig_;  // the last AAC sequence header's
    int outputChannels_ = 0;
    std::string pcm_;
    int failures_ = 0;
    int dropped_ = 0;
    std::string lastDrop_;
};

}  // namespace kivo::media::flv
