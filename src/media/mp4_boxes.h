// Reading the boxes of an MP4 (ISO base media) file: a box is a 32-bit size
// (1: a 64-bit size follows the type; 0: it runs to the end of what holds
// it), a four-letter type, then its body. Untrusted input: every size and
// count is checked against the bytes that hold it before it is used, and a
// box that does not fit throws Malformed with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kivo::media::mp4 {

// Why the bytes cannot be read as MP4.
class Malformed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

constexpr std::uint32_t fourCc(const char (&name)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

// The type as text, for reasons ("moov").
std::string fourCcText(std::uint32_t type);

// A box's header as it arrives.
struct BoxHeader {
    std::uint32_t type = 0;
    std::size_t headerBytes = 8;        // 8, or 16 with a 64-bit size
    std::optional<std::uint64_t> size;  // header and body; nullopt: to the end
};

// The header at the start of bytes; nullopt while fewer bytes than it have
// arrived. Throws Malformed for a size smaller than the header.
std::optional<BoxHeader> readBoxHeader(std::string_view bytes);

struct Box {
    std::uint32_t type = 0;
    std::string_view body;
};

// The boxes that make up bytes, one at a time (nothing is made for the
// boxes not asked for). next() throws Malformed when one does not fit.
class ChildBoxes {
  public:
    explicit ChildBoxes(std::string_view bytes) : bytes_(bytes) {}
    std::optional<Box> next();

  private:
    std::string_view bytes_;
};
// The body of the first child of type; nullopt when there is none.
std::optional<std::string_view> findChild(std::string_view bytes, std::uint32_t type);
// As findChild, throwing Malformed ("no <type> in <where>") when it is absent.
std::string_view requireChild(std::string_view bytes, std::uint32_t type, std::string_view where);

// Big-endian fields read in turn; a read past the end throws Malformed
// naming what was read.
class FieldReader {
  public:
    FieldReader(std::string_view bytes, std::string_view what) : bytes_(bytes), what_(what) {}

    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
    std::uint32_t u24() { return static_cast<std::uint32_t>(take(3)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
    std::uint64_t u64() { return take(8); }
    void skip(std::size_t count);
    std::string_view bytes(std::size_t count);
    std::string_view rest() const { return bytes_; }
    std::size_t left() const { return bytes_.size(); }
    // Throws unless count entries of entryBytes each are left: a table's
    // claimed size is checked before anything is made for it.
    void requireEntries(std::uint64_t count, std::size_t entryBytes);

  private:
    std::uint64_t take(std::size_t count);
    [[noreturn]] void fail() const;

    std::string_view bytes_;
    std::string_view what_;
};

}  // namespace kivo::media::mp4
