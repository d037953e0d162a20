// The GBK tables as the conversions read them: the decode tables made at
// build time and the encode table made from them on first use, with the
// reading of one character. Internal to src/text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/gbk_decode_tables.h"

namespace kivo::gbk {

using Byte = unsigned char;

inline constexpr char16_t kReplacement = 0xFFFD;
inline constexpr uint16_t kNoCode = 0xFFFF;  // never a GBK code: FF is no lead byte

// Made at build time: reading them from iconv at start cost every program a
// millisecond or two.
inline const GbkDecodeTables& decodeTables() {
    return gbkDecodeTables;
}

struct EncodeTable {
    // code[u]: a byte below 0x100, lead << 8 | trail, or kNoCode.
    uint16_t code[0x10000];
};

// Built on first use (thread-safe).
const EncodeTable& encodeTable();

// Reads the character at p[i] (i < n); answers it and sets len to its size.
// An invalid or truncated sequence reads as U+FFFD of one byte.
inline char16_t decodeAt(const GbkDecodeTables& d, const Byte* p, size_t n, size_t i, size_t& len) {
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

}  // namespace kivo::gbk
