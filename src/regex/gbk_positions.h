// Byte offsets, in a GBK text, of positions in its UTF-16 form.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace kivo {

// Maps unit indexes of gbkToUtf16(text) back to byte offsets in text without
// the per-unit offsets table (four bytes per unit, more than the units
// themselves). Every character becomes exactly one unit, and the unit alone
// tells whether it took one byte or two: ASCII and what a byte read on its own
// decodes to (U+FFFD for an invalid or lone lead byte, the character of a
// single-byte code such as 80) took one, everything else is a pair. No pair
// decodes to ASCII or to a unit of a byte on its own; the tests hold this
// against the conversion's own offsets for every pair of bytes.
//
// A cursor counts bytes from the left and notes where every block of units
// starts on its way, so lookups from left to right count each unit once, and
// one behind the cursor counts at most one block.
class GbkPositions {
  public:
    // units must outlive the object and be the conversion of a whole text.
    explicit GbkPositions(std::u16string_view units);

    // Byte offset of the character of unit index `unit`; the text's length
    // for units.size(). unit must not exceed units.size().
    size_t byteOffset(size_t unit);
    // Replaces every unit index of offsets by its byte offset; negative
    // entries (no position) stay. Maps them in ascending order.
    void toByteOffsets(std::span<int> offsets);

  private:
    void advanceTo(size_t unit);

    std::u16string_view units_;
    // Byte offset of unit b * kBlockUnits, for every block the cursor reached.
    std::vector<size_t> blockStarts_;
    size_t unit_ = 0;  // the cursor, and its byte offset
    size_t byte_ = 0;
    std::vector<int*> order_;  // scratch of toByteOffsets
};

// Number of units among count units from units on that took two bytes.
size_t countPairUnits(const char16_t* units, size_t count);

}  // namespace kivo
