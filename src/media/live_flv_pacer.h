// A live FLV stream made steady for an emulated NetStream.
//
// The emulator's NetStream runs its own clock from the moment the stream's
// header arrives and, on each tick, shows only the last of the video tags
// whose time has passed. A live source sends each frame once its time has
// come, and networks deliver them in bursts: every frame of a burst is late
// on arrival, and all but one are never seen. The plug-in kept a buffer
// (bufferTime) for this. The pacer gives the stream the same: it moves the
// tags' timestamps so that every tag reaches the page `lead` ahead of the
// emulator's clock, however late it came (the delay grows after a stall, as
// the plug-in's did after it re-buffered, and never shrinks by dropping
// frames). Sound starts when its first tag arrives, whatever the tag's time:
// the first sound tag, and the first after the sound must have run dry, is
// held until its time (at most `lead`), so that sound and picture start
// together.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media/flv_reader.h"

namespace kivo::media::flv {

class LivePacer {
  public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        std::chrono::milliseconds lead{200};
        // Tags larger than this, or a stream that is not FLV, go on as they
        // came from then on.
        std::size_t maxTagBytes = 8u << 20;
    };

    // Bytes to hand on, not before a time.
    struct Piece {
        std::string bytes;
        Clock::time_point notBefore;
    };

    LivePacer();
    explicit LivePacer(Options options);

    // Takes the bytes that arrived at now; appends to out what is ready,
    // in order, with when each may go.
    void push(std::string_view bytes, Clock::time_point now, std::vector<Piece>& out);

    // Why the stream goes on unchanged; empty while it is paced.
    const std::string& passThroughReason() const { return passThrough_; }

  private:
    void pace(const Tag& tag, Clock::time_point now, std::vector<Piece>& out);
    void emit(std::string bytes, Clock::time_point notBefore, std::vector<Piece>& out);
    long long clockMs(Clock::time_point now) const;

    Options options_;
    Reader reader_;
    std::string passThrough_;
    bool started_ = false;
    Clock::time_point origin_;  // when the header went: the emulator's zero
    Clock::time_point lastRelease_;
    bool anyTag_ = false;
    std::uint32_t lastRaw_ = 0;  // the last timestamp as the stream wrote it
    long long unwrappedMs_ = 0;  // and counted on across its wraps
    long long offsetMs_ = 0;     // added to the stream's time
    bool soundStarted_ = false;
    long long soundEndMs_ = 0;  // paced time where the sound sent runs out
    long long lastSoundMs_ = 0;
    long long soundStepMs_ = 0;  // between the last two sound tags
};

}  // namespace kivo::media::flv
