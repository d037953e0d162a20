// GBK <-> UTF-16/UTF-8 on any bytes: no crash; the fast and the offset
// paths agree; valid input survives a round trip; the unit offsets climb by
// one or two bytes per unit and end at the input's size.
//
// The same input is read three ways: as GBK, as UTF-8 and as UTF-16 units
// (byte pairs, little-endian), so every corpus entry feeds every direction.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "text/codepage.h"

namespace kivo {
namespace {

using fuzz::fail;
using fuzz::hex;

// UTF-8 of one UTF-16 text that holds no surrogates (every GBK character is
// in the BMP), written out longhand.
std::string utf8Of(std::u16string_view units) {
    std::string out;
    for (char16_t u : units) {
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// The code points of well-formed UTF-8, or false for anything else
// (overlong forms, surrogates, beyond U+10FFFF, truncation).
bool decodeUtf8(std::string_view s, std::u32string& out) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        size_t more;
        char32_t u;
        if (b < 0x80) {
            more = 0;
            u = b;
        } else if (b >= 0xC0 && b < 0xE0) {
            more = 1;
            u = b & 0x1F;
        } else if (b >= 0xE0 && b < 0xF0) {
            more = 2;
            u = b & 0x0F;
        } else if (b >= 0xF0 && b < 0xF8) {
            more = 3;
            u = b & 0x07;
        } else {
            return false;
        }
        if (i + more >= s.size()) {
            return false;  // truncated
        }
        for (size_t k = 1; k <= more; ++k) {
            const unsigned char c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            u = (u << 6) | (c & 0x3F);
        }
        const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (u < least[more] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) {
            return false;
        }
        out += u;
        i += more + 1;
    }
    return true;
}

void checkGbk(std::string_view gbk) {
    std::vector<int> offsets;
    const std::u16string units = gbkToUtf16(gbk, &offsets);
    const std::u16string fast = gbkToUtf16(gbk);
    const auto broken = [&](const char* rule) {
        fail(rule, {{"gbk", hex(gbk)}, {"utf16", hex(units)}});
    };
    if (fast != units) {
        broken("gbkToUtf16 with and without offsets disagree");
    }
    if (offsets.size() != units.size() + 1 || offsets.back() != static_cast<int>(gbk.size()) ||
        offsets.front() != 0) {
        broken("unitOffsets is not one per unit from 0 to the input's size");
    }
    for (size_t k = 0; k + 1 < offsets.size(); ++k) {
        const int step = offsets[k + 1] - offsets[k];
        if (step != 1 && step != 2) {
            broken("unitOffsets does not climb by one or two bytes");
        }
    }
    bool replaced = false;
    for (char16_t u : units) {
        if (u >= 0xD800 && u <= 0xDFFF) {
            broken("GBK decoded to a surrogate");
        }
        replaced = replaced || u == 0xFFFD;
    }
    const std::string utf8 = gbkToUtf8(gbk);
    if (utf8 != utf8Of(units)) {
        broken("gbkToUtf8 is not the UTF-8 of gbkToUtf16");
    }
    if (replaced) {
        return;
    }
    const Text back = utf16ToGbk(units);
    if (back != gbk) {
        fail("valid GBK does not survive GBK -> UTF-16 -> GBK",
             {{"gbk", hex(gbk)}, {"utf16", hex(units)}, {"back", hex(back)}});
    }
    const Text back8 = utf8ToGbk(utf8);
    if (back8 != gbk) {
        fail("valid GBK does not survive GBK -> UTF-8 -> GBK",
             {{"gbk", hex(gbk)}, {"utf8", hex(utf8)}, {"back", hex(back8)}});
    }
}

size_t count(std::string_view t, char c) {
    size_t n = 0;
    for (char x : t) {
        n += x == c;
    }
    return n;
}

void checkUtf8(std::string_view utf8) {
    const Text gbk = utf8ToGbk(utf8);
    std::u32string points;
    if (!decodeUtf8(utf8, points)) {
        return;  // ill-formed: no crash is all there is to ask
    }
    if (gbk.size() > 2 * points.size()) {
        fail("utf8ToGbk wrote more than two bytes per character",
             {{"utf8", hex(utf8)}, {"gbk", hex(gbk)}});
    }
    // No GBK code holds 3F as a byte, so every "?" beyond the input's own
    // stands for a character GBK lacks.
    if (count(gbk, '?') != count(utf8, '?')) {
        return;
    }
    const std::string back = gbkToUtf8(gbk);
    if (back != utf8) {
        fail("UTF-8 that maps fully to GBK does not survive UTF-8 -> GBK -> UTF-8",
             {{"utf8", hex(utf8)}, {"gbk", hex(gbk)}, {"back", hex(back)}});
    }
}

void checkUtf16(std::u16string_view units) {
    const Text gbk = utf16ToGbk(units);
    size_t questionMarks = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] >= 0xD800 && units[i] <= 0xDFFF) {
            return;  // a surrogate (paired or not) has no GBK code
        }
        questionMarks += units[i] == u'?';
    }
    if (count(gbk, '?') != questionMarks) {
        return;
    }
    const std::u16string back = gbkToUtf16(gbk);
    if (back != units) {
        fail("UTF-16 that maps fully to GBK does not survive UTF-16 -> GBK -> UTF-16",
             {{"utf16", hex(units)}, {"gbk", hex(gbk)}, {"back", hex(back)}});
    }
}

}  // namespace
}  // namespace kivo

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo;
    if (size > 65536) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkGbk(bytes);
    checkUtf8(bytes);
    std::u16string units(size / 2, u'\0');
    for (size_t k = 0; k < units.size(); ++k) {
        units[k] = static_cast<char16_t>(data[2 * k] | data[2 * k + 1] << 8);
    }
    checkUtf16(units);
    return 0;
}
