#include "regex/gbk_positions.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "text/codepage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivo {
namespace {

// Units per block of the cursor's notes: a lookup behind the cursor counts
// at most this many units, and the notes take a word per block.
constexpr size_t kBlockUnits = 1024;

// The non-ASCII units that a byte read on its own decodes to, asked of the
// conversion itself once: U+FFFD and the characters of single-byte codes.
std::vector<char16_t> askLoneUnits() {
    std::vector<char16_t> lone;
    for (int b = 0x80; b <= 0xFF; ++b) {
        for (char16_t u : gbkToUtf16(std::string(1, static_cast<char>(b)))) {
            if (u >= 0x80 && std::find(lone.begin(), lone.end(), u) == lone.end()) {
                lone.push_back(u);
            }
        }
    }
    return lone;
}

// Counts the units that took two bytes.
class PairCounter {
  public:
    PairCounter() : lone_(askLoneUnits()) {
        // Two compares cover the usual: U+FFFD and one single-byte code.
        fast_ = !lone_.empty() && lone_.size() <= 2;
        if (fast_) {
            lone0_ = lone_.front();
            lone1_ = lone_.back();
        }
    }

    size_t count(const char16_t* units, size_t n) const {
        if (!fast_) {
            return countAnyLone(units, n);
        }
        size_t i = 0, pairs = 0;
#if defined(__SSE2__)
        i = n / 8 * 8;
        pairs = i - countOneByteWide(units, n / 8);
#endif
        for (; i < n; ++i) {
            const char16_t u = units[i];
            pairs += u >= 0x80 && u != lone0_ && u != lone1_ ? 1 : 0;
        }
        return pairs;
    }

  private:
    // For a code page whose single bytes decode to more than two units.
    [[gnu::noinline]] size_t countAnyLone(const char16_t* units, size_t n) const {
        return static_cast<size_t>(std::count_if(units, units + n, [this](char16_t u) {
            return u >= 0x80 && std::find(lone_.begin(), lone_.end(), u) == lone_.end();
        }));
    }

#if defined(__SSE2__)
    // One-byte units among 8 * groups units, eight at a time; each lane of
    // the sum counts up to 16384 groups before it is added up.
    size_t countOneByteWide(const char16_t* units, size_t groups) const {
        const __m128i highBits = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i lone0 = _mm_set1_epi16(static_cast<short>(lone0_));
        const __m128i lone1 = _mm_set1_epi16(static_cast<short>(lone1_));
        const __m128i zero = _mm_setzero_si128();
        size_t total = 0;
        for (size_t g = 0; g < groups;) {
            const size_t stop = std::min(groups, g + 16384);
            __m128i lanes = zero;
            for (; g < stop; ++g) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8 * g));
                const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(x, highBits), zero);
                const __m128i lone =
                    _mm_or_si128(_mm_cmpeq_epi16(x, lone0), _mm_cmpeq_epi16(x, lone1));
                lanes = _mm_sub_epi16(lanes, _mm_or_si128(ascii, lone));  // a match is -1
            }
            total += sumLanes(lanes);
        }
        return total;
    }

    static size_t sumLanes(__m128i lanes) {
        __m128i sums = _mm_madd_epi16(lanes, _mm_set1_epi16(1));
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<size_t>(_mm_cvtsi128_si32(sums));
    }
#endif

    std::vector<char16_t> lone_;
    bool fast_ = false;
    char16_t lone0_ = 0;
    char16_t lone1_ = 0;
};

const PairCounter& pairCounter() {
    static const PairCounter counter;  // thread-safe
    return counter;
}

}  // namespace

size_t countPairUnits(const char16_t* units, size_t count) {
    return pairCounter().count(units, count);
}

GbkPositions::GbkPositions(std::u16string_view units) : units_(units), blockStarts_{0} {}

void GbkPositions::advanceTo(size_t unit) {
    while (unit_ < unit) {
        const size_t blockEnd = (unit_ / kBlockUnits + 1) * kBlockUnits;
        const size_t stop = std::min(unit, blockEnd);
        byte_ += (stop - unit_) + countPairUnits(units_.data() + unit_, stop - unit_);
        unit_ = stop;
        if (unit_ == blockEnd) {
            blockStarts_.push_back(byte_);
        }
    }
}

size_t GbkPositions::byteOffset(size_t unit) {
    if (unit >= unit_) {
        advanceTo(unit);
        return byte_;
    }
    // Behind the cursor: its block has been reached, so its start is known.
    const size_t first = unit / kBlockUnits * kBlockUnits;
    return blockStarts_[unit / kBlockUnits] + (unit - first) +
           countPairUnits(units_.data() + first, unit - first);
}

void GbkPositions::toByteOffsets(std::span<int> offsets) {
    // The few offsets of one match: a group may start before the match ends.
    std::vector<int*>& order = order_;
    order.clear();
    for (int& offset : offsets) {
        if (offset >= 0) {
            order.push_back(&offset);
        }
    }
    std::sort(order.begin(), order.end(), [](const int* a, const int* b) { return *a < *b; });
    for (int* offset : order) {
        *offset = static_cast<int>(byteOffset(static_cast<size_t>(*offset)));
    }
}

}  // namespace kivo
