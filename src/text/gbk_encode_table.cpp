#include <algorithm>
#include <iterator>
#include <memory>

#include "text/gbk_tables.h"

namespace kivo::gbk {
namespace {

// The inverse of the decode tables. Where two codes decode to the same
// character the first one wins; the tests check the table against iconv's own
// encoder over the whole BMP.
std::unique_ptr<EncodeTable> buildEncodeTable() {
    auto table = std::make_unique<EncodeTable>();
    std::fill(std::begin(table->code), std::end(table->code), kNoCode);
    const GbkDecodeTables& d = decodeTables();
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

}  // namespace

const EncodeTable& encodeTable() {
    static const std::unique_ptr<const EncodeTable> table = buildEncodeTable();  // thread-safe
    return *table;
}

}  // namespace kivo::gbk
