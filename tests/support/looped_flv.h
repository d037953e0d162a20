// An FLV file played as an endless live stream, for the playback benchmark:
// the file's tags over and over, each pass's timestamps continued after the
// one before (the file's length later), the file header and the codec
// set-up tags (metadata, AVC and AAC sequence headers) only once, at the
// start. Handed out by time, as a live source sends: every tag whose time
// has come, never one ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::test {

class LoopedFlv {
  public:
    // Reads the whole file; failure() says why it cannot be looped (not
    // FLV, no video).
    explicit LoopedFlv(std::string_view flv);

    const std::string& failure() const { return failure_; }
    // One pass in milliseconds: the video frames times the frame interval.
    long long loopMs() const { return loopMs_; }
    // Video frames of one pass.
    int videoFrames() const { return videoFrames_; }

    // A reader of the endless stream from its start.
    class Cursor {
      public:
        explicit Cursor(const LoopedFlv& flv) : flv_(&flv) {}
        // The bytes of every tag (the header first) whose time is at most
        // streamMs, not handed out before.
        std::string due(long long streamMs);

      private:
        const LoopedFlv* flv_;
        bool headerSent_ = false;
        std::size_t next_ = 0;  // into tags_
        long long pass_ = 0;
    };

  private:
    struct Entry {
        std::string whole;   // header, body and PreviousTagSize
        std::uint32_t time;  // within the pass
        bool setUp;          // sent on the first pass only
    };
    std::string header_;
    std::vector<Entry> tags_;
    long long loopMs_ = 0;
    int videoFrames_ = 0;
    std::string failure_;
};

}  // namespace kivo::test
