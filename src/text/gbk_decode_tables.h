// GBK as glibc's iconv defines it, as tables of the decoder. The tables are
// generated at build time (gbk_table_gen asks iconv), so that no program
// start spends time on iconv; the tests hold them against iconv itself.
#pragma once

namespace kivo {

// Every character of GBK lies in the BMP, so one byte sequence gives exactly
// one UTF-16 unit.
struct GbkDecodeTables {
    // What a byte read on its own gives: itself for ASCII, a character for a
    // single-byte code (glibc reads 80 as U+20AC), and U+FFFD for a lead byte
    // (the answer when its pair is invalid or truncated) or an invalid byte.
    char16_t single[256];
    // pair[lead - 0x80][trail]: the character of a valid pair, else 0 (no pair
    // decodes to U+0000; rows of bytes that are no lead are all 0).
    char16_t pair[128][256];
};

extern const GbkDecodeTables gbkDecodeTables;

}  // namespace kivo
