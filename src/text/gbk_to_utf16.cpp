// GBK to UTF-16, the conversion every search over characters starts with:
// ASCII runs widened sixteen bytes at a time, two-byte characters two at a
// time.
#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/codepage.h"
#include "text/gbk_tables.h"

namespace kivo {
namespace {

using gbk::Byte;
using gbk::decodeAt;
using gbk::decodeTables;

// How many bytes from src on are ASCII, at most limit; they are widened into
// dst on the way. Whole groups of 16 are widened before they are tested, so
// up to 15 units past the answer may be written too, never past dst + limit;
// the caller overwrites them with what the following bytes decode to.
inline size_t widenAscii(const Byte* src, size_t limit, char16_t* dst) {
    size_t j = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; j + 16 <= limit; j += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j + 8), _mm_unpackhi_epi8(bytes, zero));
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (high != 0) {
            return j + static_cast<size_t>(std::countr_zero(high));
        }
    }
#endif
    for (; j < limit && src[j] < 0x80; ++j) {
        dst[j] = src[j];
    }
    return j;
}

// Offsets first, first + 1, ... for the count units of an ASCII run.
inline void numberUnits(int* offsets, size_t first, size_t count) {
    const int base = static_cast<int>(first);
    for (size_t j = 0; j < count; ++j) {
        offsets[j] = base + static_cast<int>(j);
    }
}

// The GBK to UTF-16 conversion of one text, a block of bytes at a time.
class Utf16Decoder {
  public:
    explicit Utf16Decoder(std::string_view gbk)
        : d_(decodeTables()), p_(reinterpret_cast<const Byte*>(gbk.data())), n_(gbk.size()) {}

    // Decodes the characters that start in [at, end) into units (and their
    // byte offsets into offsets, WithOffsets), which have room for end - at
    // entries: a unit takes at least one byte. Answers the number of units;
    // at moves past the last character, which may end one byte after end.
    template <bool WithOffsets>
    size_t decode(size_t& at, size_t end, char16_t* units, int* offsets) const {
        size_t i = at, k = 0;
        while (i < end) {
            const size_t before = i;
            const size_t ascii = widenAscii(p_ + i, end - i, units + k);
            if constexpr (WithOffsets) {
                numberUnits(offsets + k, i, ascii);
            }
            i += ascii;
            k += ascii;
            decodePairs<WithOffsets>(i, k, end, units, offsets);
            if (i == before) {
                // A byte that starts no valid pair, or a pair close to end.
                size_t len;
                units[k] = decodeAt(d_, p_, n_, i, len);
                if constexpr (WithOffsets) {
                    offsets[k] = static_cast<int>(i);
                }
                ++k;
                i += len;
            }
        }
        at = i;
        return k;
    }

  private:
    // The character of the byte pair at p, or 0 when the pair is none (its
    // first byte is ASCII, or it is no valid pair).
    char16_t pairAt(const Byte* p) const {
        // An ASCII first byte makes a code below 80 00; it reads row 80, which
        // holds no character.
        const uint32_t code = std::max<uint32_t>(static_cast<uint32_t>(p[0]) << 8 | p[1], 0x8000);
        return (&d_.pair[0][0])[code - 0x8000];
    }

    // Decodes valid two-byte characters two at a time while both lie wholly
    // before end: running text in Chinese is mostly that. Where a run ends,
    // its last character is taken or left without a branch on the bytes: run
    // lengths vary at random, and a mispredicted branch costs more than the
    // decoding of a character.
    template <bool WithOffsets>
    void decodePairs(size_t& i, size_t& k, size_t end, char16_t* units, int* offsets) const {
        while (i + 4 <= end) {
            const char16_t first = pairAt(p_ + i);
            const char16_t second = pairAt(p_ + i + 2);
            units[k] = first;
            units[k + 1] = second;
            if constexpr (WithOffsets) {
                offsets[k] = static_cast<int>(i);
                offsets[k + 1] = static_cast<int>(i + 2);
            }
            if (first == 0 || second == 0) {
                const size_t taken = first != 0 ? 1 : 0;
                k += taken;
                i += 2 * taken;
                return;
            }
            k += 2;
            i += 4;
        }
    }

    const GbkDecodeTables& d_;
    const Byte* p_;
    size_t n_;
};

// gbkToUtf16 decodes this many bytes at a time into a block on the stack,
// small enough to stay in the cache, and appends the block to the result.
// Writing the result once, in order, beats zero-filling it up front and then
// overwriting it.
constexpr size_t kBlockBytes = 4096;

template <bool WithOffsets>
std::u16string decodeToUtf16(std::string_view gbk, std::vector<int>* unitOffsets) {
    const Utf16Decoder decoder(gbk);
    const size_t n = gbk.size();
    std::u16string out;
    // One unit per character and at least one byte per character.
    out.reserve(n);
    if constexpr (WithOffsets) {
        unitOffsets->clear();
        unitOffsets->reserve(n + 1);
    }
    char16_t units[kBlockBytes];
    int offsets[WithOffsets ? kBlockBytes : 1];
    for (size_t i = 0; i < n;) {
        const size_t count =
            decoder.decode<WithOffsets>(i, std::min(n, i + kBlockBytes), units, offsets);
        out.append(units, count);
        if constexpr (WithOffsets) {
            unitOffsets->insert(unitOffsets->end(), offsets, offsets + count);
        }
    }
    if constexpr (WithOffsets) {
        unitOffsets->push_back(static_cast<int>(n));
    }
    return out;
}

}  // namespace

std::u16string gbkToUtf16(std::string_view gbk) {
    return decodeToUtf16<false>(gbk, nullptr);
}

std::u16string gbkToUtf16(std::string_view gbk, std::vector<int>* unitOffsets) {
    return unitOffsets ? decodeToUtf16<true>(gbk, unitOffsets) : decodeToUtf16<false>(gbk, nullptr);
}

size_t gbkBoundaryFrom(std::string_view gbk, size_t from, size_t to) {
    const GbkDecodeTables& d = decodeTables();
    const Byte* p = reinterpret_cast<const Byte*>(gbk.data());
    const size_t n = gbk.size();
    size_t i = from;
    while (i < to) {
        i += p[i] >= 0x80 && i + 1 < n && d.pair[p[i] - 0x80][p[i + 1]] != 0 ? 2 : 1;
    }
    return i;
}

}  // namespace kivo
