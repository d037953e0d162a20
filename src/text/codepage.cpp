#include "text/codepage.h"

#include "text/gbk_decode_tables.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivo {
namespace {

using Byte = unsigned char;

constexpr char16_t kReplacement = 0xFFFD;
constexpr char kUnmappable = '?';
constexpr uint16_t kNoCode = 0xFFFF;   // never a GBK code: FF is no lead byte
constexpr char32_t kBad = 0xFFFFFFFE;  // an ill-formed UTF-8 sequence

using DecodeTables = GbkDecodeTables;

// Made at build time: reading them from iconv at start cost every program a
// millisecond or two.
const DecodeTables& decodeTables() {
    return gbkDecodeTables;
}

struct EncodeTable {
    // code[u]: a byte below 0x100, lead << 8 | trail, or kNoCode.
    uint16_t code[0x10000];
};

// The inverse of the decode tables. Where two codes decode to the same
// character the first one wins; the tests check the table against iconv's own
// encoder over the whole BMP.
std::unique_ptr<EncodeTable> buildEncodeTable() {
    auto table = std::make_unique<EncodeTable>();
    std::fill(std::begin(table->code), std::end(table->code), kNoCode);
    const DecodeTables& d = decodeTables();
    for (int b = 0; b < 256; ++b) {
        if (d.single[b] != kReplacement && table->code[d.single[b]] == kNoCode) {
            table->code[d.single[b]] = static_cast<uint16_t>(b);
        }
    }
    for (int b = 0x80; b < 256; ++b) {
        for (int t = 0; t < 256; ++t) {
            const char16_t u = d.pair[b - 0x80][t];
            if (u != 0 && table->code[u] == kNoCode) {
                table->code[u] = static_cast<uint16_t>(b << 8 | t);
            }
        }
    }
    return table;
}

const EncodeTable& encodeTable() {
    static const std::unique_ptr<const EncodeTable> table = buildEncodeTable();  // thread-safe
    return *table;
}

bool eightAscii(const Byte* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return (w & 0x8080808080808080ull) == 0;
}

// Reads the character at p[i] (i < n); answers it and sets len to its size.
// An invalid or truncated sequence reads as U+FFFD of one byte.
inline char16_t decodeAt(const DecodeTables& d, const Byte* p, size_t n, size_t i, size_t& len) {
    const Byte b = p[i];
    len = 1;
    if (b < 0x80) {
        return b;
    }
    if (i + 1 < n) {
        const char16_t u = d.pair[b - 0x80][p[i + 1]];
        if (u != 0) {
            len = 2;
            return u;
        }
    }
    return d.single[b];
}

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

    const DecodeTables& d_;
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

// A string written through a raw pointer after what it already holds, grown
// geometrically on demand; cheaper than push_back in the inner loops.
template <class Str>
class Sink {
  public:
    using Char = typename Str::value_type;
    Sink(Str& s, size_t guess) : s_(s), len_(s.size()) {
        s_.resize(len_ + std::max<size_t>(guess, 16));
    }
    // Room for k more units at the write position.
    Char* room(size_t k) {
        if (s_.size() - len_ < k) {
            s_.resize(std::max(len_ + k, s_.size() * 2));
        }
        return s_.data() + len_;
    }
    void advance(size_t k) { len_ += k; }
    void finish() { s_.resize(len_); }

  private:
    Str& s_;
    size_t len_;
};

void putGbk(char16_t u, const EncodeTable& e, Sink<std::string>& out) {
    char* w = out.room(2);
    const uint16_t code = u < 0x80 ? u : e.code[u];
    if (code == kNoCode) {
        w[0] = kUnmappable;
        out.advance(1);
    } else if (code < 0x100) {
        w[0] = static_cast<char>(code);
        out.advance(1);
    } else {
        w[0] = static_cast<char>(code >> 8);
        w[1] = static_cast<char>(code & 0xFF);
        out.advance(2);
    }
}

// Decodes one UTF-8 character at p[i] (i < n); answers the code point, or kBad
// for an ill-formed sequence, and advances i past the character or past the
// maximal ill-formed prefix (at least one byte), as Unicode recommends.
char32_t nextUtf8(const Byte* p, size_t n, size_t& i) {
    const Byte b = p[i++];
    if (b < 0x80) {
        return b;
    }
    int more;
    char32_t u;
    Byte lo = 0x80, hi = 0xBF;  // the range allowed for the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        more = 1;
        u = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2;
        u = b & 0x0F;
        if (b == 0xE0)
            lo = 0xA0;  // no overlong forms
        if (b == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3;
        u = b & 0x07;
        if (b == 0xF0)
            lo = 0x90;  // no overlong forms
        if (b == 0xF4)
            hi = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return kBad;
    }
    for (int k = 0; k < more; ++k) {
        if (i >= n || p[i] < lo || p[i] > hi) {
            return kBad;
        }
        u = u << 6 | (p[i] & 0x3F);
        ++i;
        lo = 0x80;
        hi = 0xBF;
    }
    return u;
}

}  // namespace

std::u16string gbkToUtf16(std::string_view gbk) {
    return decodeToUtf16<false>(gbk, nullptr);
}

std::u16string gbkToUtf16(std::string_view gbk, std::vector<int>* unitOffsets) {
    return unitOffsets ? decodeToUtf16<true>(gbk, unitOffsets) : decodeToUtf16<false>(gbk, nullptr);
}

size_t gbkBoundaryFrom(std::string_view gbk, size_t from, size_t to) {
    const DecodeTables& d = decodeTables();
    const Byte* p = reinterpret_cast<const Byte*>(gbk.data());
    const size_t n = gbk.size();
    size_t i = from;
    while (i < to) {
        i += p[i] >= 0x80 && i + 1 < n && d.pair[p[i] - 0x80][p[i + 1]] != 0 ? 2 : 1;
    }
    return i;
}

Text utf16ToGbk(std::u16string_view utf16) {
    const EncodeTable& e = encodeTable();
    Text out;
    Sink<Text> sink(out, utf16.size() + utf16.size() / 2);
    const size_t n = utf16.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = utf16[i];
        if (u >= 0xD800 && u <= 0xDFFF) {
            // A pair is one character outside the BMP, which GBK lacks; an
            // unpaired surrogate is no character at all. Either way one '?'.
            if (u <= 0xDBFF && i + 1 < n && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
                ++i;
            }
            *sink.room(1) = kUnmappable;
            sink.advance(1);
            continue;
        }
        putGbk(u, e, sink);
    }
    sink.finish();
    return out;
}

std::string gbkToUtf8(std::string_view gbk) {
    std::string out;
    appendGbkToUtf8(gbk, out);
    return out;
}

void appendGbkToUtf8(std::string_view gbk, std::string& out) {
    const DecodeTables& d = decodeTables();
    const Byte* p = reinterpret_cast<const Byte*>(gbk.data());
    const size_t n = gbk.size();
    Sink<std::string> sink(out, n + n / 2);
    size_t i = 0;
    while (i < n) {
        // A run of ASCII goes over in one copy.
        size_t run = i;
        while (run + 8 <= n && eightAscii(p + run)) {
            run += 8;
        }
        while (run < n && p[run] < 0x80) {
            ++run;
        }
        if (run > i) {
            std::memcpy(sink.room(run - i), p + i, run - i);
            sink.advance(run - i);
            i = run;
        }
        if (i >= n) {
            break;
        }
        size_t len;
        const char16_t u = decodeAt(d, p, n, i, len);
        i += len;
        char* w = sink.room(3);
        if (u < 0x80) {
            w[0] = static_cast<char>(u);
            sink.advance(1);
        } else if (u < 0x800) {
            w[0] = static_cast<char>(0xC0 | u >> 6);
            w[1] = static_cast<char>(0x80 | (u & 0x3F));
            sink.advance(2);
        } else {
            w[0] = static_cast<char>(0xE0 | u >> 12);
            w[1] = static_cast<char>(0x80 | (u >> 6 & 0x3F));
            w[2] = static_cast<char>(0x80 | (u & 0x3F));
            sink.advance(3);
        }
    }
    sink.finish();
}

Text utf8ToGbk(std::string_view utf8) {
    const EncodeTable& e = encodeTable();
    const Byte* p = reinterpret_cast<const Byte*>(utf8.data());
    const size_t n = utf8.size();
    Text out;
    Sink<Text> sink(out, n);
    size_t i = 0;
    while (i < n) {
        while (i + 8 <= n && eightAscii(p + i)) {
            std::memcpy(sink.room(8), p + i, 8);
            sink.advance(8);
            i += 8;
        }
        if (i >= n) {
            break;
        }
        const char32_t u = nextUtf8(p, n, i);
        if (u == kBad || u >= 0x10000) {
            *sink.room(1) = kUnmappable;
            sink.advance(1);
        } else {
            putGbk(static_cast<char16_t>(u), e, sink);
        }
    }
    sink.finish();
    return out;
}

}  // namespace kivo
