// A recording of a live FLV stream that a player opens from its first
// frame: the stream's own bytes, tag for tag, begun where a decoder can
// begin. It watches the whole stream while it is not recording, to keep
// what a file needs before its first frame (the header's kinds, the last
// onMetaData, the AVC and AAC decoder configurations); once asked to
// record it starts at the next video key frame (at once for a stream of
// sound alone), with timestamps counted from there, and ends only ever
// after a whole tag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "media/flv_reader.h"

namespace kivo::media::flv {

class Recording {
  public:
    // Watches the next tag of the stream; when recording, appends to out
    // what the file gets of it.
    void watch(const Tag& tag, std::string& out);
    // The stream's header, as it came (its kinds of tags).
    void setHeader(const std::string& header) { header_ = header; }

    // From the next key frame on, tags go to the file.
    void start();
    void stop();
    bool recording() const { return state_ != State::idle; }
    // The file has begun (its first frame was written).
    bool begun() const { return state_ == State::writing; }
    // Milliseconds of the stream recorded so far.
    std::uint32_t recordedMs() const { return lastMs_; }

  private:
    enum class State { idle, waitingForKeyFrame, writing };
    void begin(const Tag& first, std::string& out);
    void append(const Tag& tag, std::uint32_t timestampMs, std::string& out) const;

    State state_ = State::idle;
    std::string header_;
    std::string metadata_;     // the last onMetaData tag, whole
    std::string videoConfig_;  // the last AVC sequence header tag, whole
    std::string audioConfig_;  // the last AAC sequence header tag, whole
    bool videoSeen_ = false;
    std::uint32_t startMs_ = 0;  // the stream's time of the file's first frame
    std::uint32_t lastMs_ = 0;
};

}  // namespace kivo::media::flv
