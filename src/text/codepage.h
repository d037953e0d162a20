// Conversion between GBK texts and Unicode (UTF-16 and UTF-8).
//
// Every module converts through these routines only. Decoding never loses the
// rest of a text: an invalid or truncated byte sequence becomes one U+FFFD and
// conversion goes on with the next byte. Encoding writes '?' for a character
// that GBK cannot represent (and for unpaired surrogates / invalid UTF-8).
// GBK is the code page of glibc's iconv ("GBK"), whose decoding tables are
// asked of iconv at build time; the encoding table is made from them on first
// use (thread-safe). Every byte of the input is converted, NUL included (U+0000).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace kivo {

std::u16string gbkToUtf16(std::string_view gbk);
// As above; unitOffsets receives, for every UTF-16 unit of the result, the
// byte offset in gbk of the character it came from, followed by gbk.size().
std::u16string gbkToUtf16(std::string_view gbk, std::vector<int>* unitOffsets);
Text utf16ToGbk(std::u16string_view utf16);

// The first character boundary at or after byte `to` of gbk, reading the
// characters as gbkToUtf16 does from byte `from`, which must start one
// (from <= to <= gbk.size()).
size_t gbkBoundaryFrom(std::string_view gbk, size_t from, size_t to);

std::string gbkToUtf8(std::string_view gbk);
// As gbkToUtf8, appending to out: no string of its own per call.
void appendGbkToUtf8(std::string_view gbk, std::string& out);
Text utf8ToGbk(std::string_view utf8);

}  // namespace kivo
