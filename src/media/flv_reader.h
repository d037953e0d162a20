// Reading FLV as it arrives: the file header, then one whole tag at a time,
// from pieces of any size. Untrusted input: every size is checked before it
// is used, and a stream that is not FLV stops the reader with its reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/flv_writer.h"

namespace kivo::media::flv {

// One tag as the stream carried it, bytes and all.
struct Tag {
    std::uint8_t type = 0;          // 8 audio, 9 video, 18 script data, or another
    std::uint32_t timestampMs = 0;  // the 24 low bits and the extended byte
    std::string_view body;          // the tag's data
    std::string_view whole;         // header, body and the PreviousTagSize after it
    bool keyFrame() const;          // a video tag of a key frame
};

// The timestamp of a tag written whole (11-byte header first) changed to
// timestampMs; the rest stays as it was.
void setTimestamp(std::string& wholeTag, std::uint32_t timestampMs);

class Reader {
  public:
    // Tags with bodies larger than maxBodyBytes stop the reader (a body is
    // held whole until it has arrived).
    explicit Reader(std::size_t maxBodyBytes = 0xffffff);

    // Adds the next bytes of the stream.
    void feed(std::string_view bytes);

    // The file header (with the PreviousTagSize after it) once it has
    // arrived whole and is valid; empty before.
    const std::string& header() const { return header_; }
    // The next whole tag, valid until the next feed; nothing while the tag
    // has not arrived whole, or once the reader failed.
    std::optional<Tag> next();

    // Why the stream cannot be read as FLV; empty while it can.
    const std::string& failure() const { return failure_; }
    // Bytes held that make no whole tag yet.
    std::size_t pendingBytes() const { return buffer_.size() - offset_; }
    // Those bytes, handed back (once the reader failed, they are the rest of
    // the stream as it came).
    std::string takePending();

  private:
    bool readHeader();

    std::size_t maxBodyBytes_;
    std::string buffer_;
    std::size_t offset_ = 0;
    std::string header_;
    std::string failure_;
};

}  // namespace kivo::media::flv
