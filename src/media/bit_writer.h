// Bits written most significant first into bytes, as the video bitstream
// wants them.
#pragma once

#include <cstdint>
#include <string>

namespace kivo::media {

class BitWriter {
  public:
    // Appends the low `bits` bits of value highest first; bits beyond
    // 32 are leading zeros.
    void put(std::uint32_t value, int bits);
    // Bits written so far.
    std::uint64_t bitCount() const { return bytes_.size() * 8 + pending_; }
    // The bytes written, the last one padded with zero bits.
    std::string finish();

  private:
    std::string bytes_;
    std::uint64_t accumulator_ = 0;
    int pending_ = 0;  // bits in the accumulator, always fewer than 8 between calls
};

}  // namespace kivo::media
