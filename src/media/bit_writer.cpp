#include "media/bit_writer.h"

namespace kivo::media {

void BitWriter::put(std::uint32_t value, int bits) {
    if (bits <= 0) {
        return;
    }
    if (bits > 32) {
        // More bits than the value has: leading zeros.
        put(0, bits - 32);
        bits = 32;
    }
    const std::uint64_t mask = bits >= 32 ? 0xffffffffULL : (std::uint64_t{1} << bits) - 1;
    // At most 7 pending bits plus 32 new ones fit the 64-bit accumulator.
    accumulator_ = (accumulator_ << bits) | (value & mask);
    pending_ += bits;
    while (pending_ >= 8) {
        pending_ -= 8;
        bytes_.push_back(static_cast<char>((accumulator_ >> pending_) & 0xff));
    }
    accumulator_ &= (std::uint64_t{1} << pending_) - 1;
}

std::string BitWriter::finish() {
    if (pending_ > 0) {
        put(0, 8 - pending_);
    }
    std::string out = std::move(bytes_);
    bytes_.clear();
    accumulator_ = 0;
    return out;
}

}  // namespace kivo::media
