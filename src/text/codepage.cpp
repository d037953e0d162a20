#include "text/codepage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/gbk_tables.h"

namespace kivo {
namespace {

using gbk::Byte;
using gbk::EncodeTable;
using gbk::kNoCode;

constexpr char kUnmappable = '?';
constexpr char32_t kBad = 0xFFFFFFFE;  // an ill-formed UTF-8 sequence

bool eightAscii(const Byte* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return (w & 0x8080808080808080ull) == 0;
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

Text utf16ToGbk(std::u16string_view utf16) {
    const EncodeTable& e = gbk::encodeTable();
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
    const Byte* p = reinterpret_cast<const Byte*>(gbk.data());
    const size_t n = gbk.size();
    // ASCII alone (addresses, numbers) goes over as it is.
    size_t ascii = 0;
    while (ascii + 8 <= n && eightAscii(p + ascii)) {
        ascii += 8;
    }
    while (ascii < n && p[ascii] < 0x80) {
        ++ascii;
    }
    out.append(gbk.substr(0, ascii));
    if (ascii == n) {
        return;
    }
    const GbkDecodeTables& d = gbk::decodeTables();
    Sink<std::string> sink(out, n + n / 2);
    size_t i = ascii;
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
        const char16_t u = gbk::decodeAt(d, p, n, i, len);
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
    const EncodeTable& e = gbk::encodeTable();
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
