// MP4 (H.264 and AAC) made into FLV as it arrives, without decoding: the
// same samples in FLV tags, for a NetStream that reads FLV only.
//
// Nothing comes out until the movie box (moov) has arrived: an MP4 whose
// moov comes first streams as its samples arrive; one whose moov is at the
// end is held until then. What cannot be made FLV (no moov within the held
// bytes, a fragmented file, a moov that cannot be read, samples spread so
// far from their time's order that too much would be held) goes on as it
// came, with the reason; that is decided before the first FLV byte.
// Untrusted input: every size, count and offset is checked, and the memory
// held is bounded by Limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media/mp4_movie.h"

namespace kivo::media {

// Whether bytes begin as an MP4 file does: a box ftyp, moov or mdat at
// offset 4 (as the emulator sniffs a stream). Fewer than 8 bytes: false.
bool looksLikeMp4(std::string_view first);

class Mp4ToFlv {
  public:
    struct Limits {
        // The file held before its moov arrives, or while a sample waits for
        // bytes that come later in the file than samples after it in time.
        std::size_t maxHeldBytes = 256u << 20;
        std::size_t maxMovieBoxBytes = 64u << 20;
        std::size_t maxSamples = 1u << 22;
    };

    Mp4ToFlv();
    explicit Mp4ToFlv(Limits limits);

    // Takes the next bytes of the file; appends to out what is ready: FLV,
    // or, once refused, the file's bytes as they came (those held first).
    void push(std::string_view bytes, std::string& out);

    // The file has ended: a file still held (its moov never came) goes on
    // as it came.
    void finish(std::string& out);

    // Whether the file is being made FLV (decided once its moov arrived).
    bool remuxing() const { return state_ == State::remuxing || state_ == State::done; }
    // Why the file goes on as it came; empty while it is, or may still be, remuxed.
    const std::string& passThroughReason() const { return passThrough_; }

  private:
    enum class State { seekingMovie, remuxing, done, passingThrough };

    void hold(std::string_view bytes);
    void seekMovie(std::string& out);
    void start(mp4::Movie movie, std::string& out);
    void emitReady(std::string& out);
    void appendSample(const mp4::Sample& sample, std::string& out);
    void refuse(std::string reason, std::string& out);

    Limits limits_;
    State state_ = State::seekingMovie;
    std::string passThrough_;
    std::string held_;            // the file from heldBase_ on
    std::uint64_t heldBase_ = 0;  // file offset of held_[0]
    std::uint64_t received_ = 0;  // bytes of the file so far
    std::uint64_t nextBox_ = 0;   // the next top-level box while seeking moov
    std::vector<mp4::Sample> samples_;
    std::vector<std::uint64_t> lowestAhead_;  // lowest offset of samples_[i..]
    std::size_t next_ = 0;                    // the next sample to send
    std::string body_;                        // a tag's body, reused
};

}  // namespace kivo::media
