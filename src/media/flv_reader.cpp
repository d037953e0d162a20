/*
 * Buffers incoming bytes and cuts FLV out of them: feed appends and tries the header, next returns
 * one whole tag as views into the buffer, and takePending hands back what was not returned.
 * offset_ marks how far the buffer has been handed out. feed erases that prefix, which is why tags
 * from next are valid only until the following feed. A non-empty failure_ stops both feed and next
 * for good and leaves the held bytes for takePending.
 */
#include "media/flv_reader.h"

#include <algorithm>

namespace kivo::media::flv {
namespace {

constexpr std::size_t tagHeaderBytes = 11;
constexpr std::size_t previousSizeBytes = 4;
// The header's own size field: 9 for version 1; anything up to this is
// skipped as the format allows, anything more is not a header.
constexpr std::uint32_t maxHeaderBytes = 1024;

// Folds the bytes high first; for example 00 00 09 gives 9.
std::uint32_t bigEndian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (const char c : bytes) {
        value = value << 8 | static_cast<unsigned char>(c);
    }
    return value;
}

}  // namespace

// The high nibble of a video body's first byte is the frame type, and 1 means a key frame.
bool Tag::keyFrame() const {
    return type == static_cast<std::uint8_t>(TagType::video) && !body.empty() &&
           (static_cast<unsigned char>(body[0]) >> 4) == 1;
}

// Bytes 4–6 hold the low 24 bits big-endian and byte 7 the top 8: 0x01020304 becomes 02 03 04,
// then 01. Shorter strings are left untouched.
void setTimestamp(std::string& wholeTag, std::uint32_t timestampMs) {
    if (wholeTag.size() < tagHeaderBytes) {
        return;
    }
    wholeTag[4] = static_cast<char>(timestampMs >> 16 & 0xff);
    wholeTag[5] = static_cast<char>(timestampMs >> 8 & 0xff);
    wholeTag[6] = static_cast<char>(timestampMs & 0xff);
    wholeTag[7] = static_cast<char>(timestampMs >> 24 & 0xff);
}

Reader::Reader(std::size_t maxBodyBytes) : maxBodyBytes_(maxBodyBytes) {}

void Reader::feed(std::string_view bytes) {
    if (!failure_.empty()) {
        return;
    }
    // What was handed out is no longer needed: keep only what is pending.
    if (offset_ > 0) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    buffer_.append(bytes);
    readHeader();
}

bool Reader::readHeader() {
    if (!header_.empty()) {
        return true;
    }
    const std::string_view in = std::string_view(buffer_).substr(offset_);
    const std::string_view signature("FLV\x01", 4);
    // Only the bytes that have arrived are compared, so "FL" alone waits while a wrong byte fails
    // at once.
    if (in.substr(0, 4) != signature.substr(0, std::min<std::size_t>(in.size(), 4))) {
        failure_ = "not an FLV stream (no \"FLV\" version 1 signature)";
        return false;
    }
    if (in.size() < 9) {
        return false;
    }
    // The header's size field is bytes 5–8.
    const std::uint32_t size = bigEndian(in.substr(5, 4));
    if (size < 9 || size > maxHeaderBytes) {
        failure_ = "an FLV header of " + std::to_string(size) + " bytes";
        return false;
    }
    // Waits for the whole header plus its 4-byte PreviousTagSize; a size of 9 needs 13 bytes.
    if (in.size() < size + previousSizeBytes) {
        return false;
    }
    header_.assign(in.substr(0, size + previousSizeBytes));
    offset_ += header_.size();
    return true;
}

std::optional<Tag> Reader::next() {
    if (!failure_.empty() || !readHeader()) {
        return std::nullopt;
    }
    const std::string_view in = std::string_view(buffer_).substr(offset_);
    if (in.size() < tagHeaderBytes) {
        return std::nullopt;
    }
    // The 24-bit size is checked before waiting, so a huge declared body fails at once instead of
    // being buffered.
    const std::uint32_t bodyBytes = bigEndian(in.substr(1, 3));
    if (bodyBytes > maxBodyBytes_) {
        failure_ = "an FLV tag of " + std::to_string(bodyBytes) + " bytes";
        return std::nullopt;
    }
    // A 100-byte body makes 11 + 100 + 4 = 115 bytes.
    const std::size_t wholeBytes = tagHeaderBytes + bodyBytes + previousSizeBytes;
    if (in.size() < wholeBytes) {
        return std::nullopt;
    }
    Tag tag;
    tag.type = static_cast<std::uint8_t>(in[0]) & 0x1f;  // the upper bits mark filtering
    tag.timestampMs = bigEndian(in.substr(4, 3)) |
                      static_cast<std::uint32_t>(static_cast<unsigned char>(in[7])) << 24;
    tag.body = in.substr(tagHeaderBytes, bodyBytes);
    tag.whole = in.substr(0, wholeBytes);
    offset_ += wholeBytes;
    return tag;
}

// The header is already copied into header_, so clearing the buffer does not affect it.
std::string Reader::takePending() {
    std::string pending = buffer_.substr(offset_);
    buffer_.clear();
    offset_ = 0;
    return pending;
}

}  // namespace kivo::media::flv
