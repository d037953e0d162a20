// The searching text operations: findText, findTextReverse, replaceSubtext
// and splitText, over byte searches that then check character boundaries.
#include <string.h>  // memmem, memrchr (GNU)
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "text/ascii.h"
#include "text/text.h"
#include "text/text_walk.h"

namespace kivo {
namespace {

using text_walk::Byte;
using text_walk::bytesOf;

// Patterns up to this length are searched with string_view::find.
constexpr size_t kShortPattern = 32;

// The start of the run of high bytes that ends at c, looking no further back
// than lo: the least q >= lo with p[q, c) all >= 0x80. Eight bytes at a time.
size_t highRunStart(const Byte* p, size_t lo, size_t c) {
    size_t q = c;
    if constexpr (std::endian::native == std::endian::little) {
        while (q - lo >= 8) {
            uint64_t w;
            std::memcpy(&w, p + q - 8, 8);
            const uint64_t ascii = ~w & 0x8080808080808080ull;  // top bit of each byte < 0x80
            if (ascii != 0) {
                // The highest such byte is the last byte below 0x80 before c.
                return q - 8 + static_cast<size_t>((63 - std::countl_zero(ascii)) / 8) + 1;
            }
            q -= 8;
        }
    }
    while (q > lo && p[q - 1] >= 0x80) {
        --q;
    }
    return q;
}

// Whether c is a character boundary of the walk that starts at the boundary b
// (b <= c <= size). Only the run of high bytes just before c matters: a byte
// below 0x80 is never a lead, so the position after it is always a boundary.
// Within a run of high bytes every byte pairs with its successor, except that a
// high byte followed by NUL (or by nothing) stands alone. Cost: the length of
// that run, which a caller moving forward never scans twice.
bool isBoundaryFrom(std::string_view t, size_t b, size_t c) {
    const Byte* p = bytesOf(t);
    if (c == b || p[c - 1] < 0x80) {
        return true;  // the common case, answered without a call
    }
    const size_t q = highRunStart(p, b, c);
    if (((c - q) & 1) == 0) {
        return true;
    }
    return c >= t.size() || p[c] == 0;
}

// First byte position >= from where s occurs (exactly or ASCII-folded), ignoring
// character boundaries; npos when none. s is not empty.
size_t findBytes(std::string_view t, std::string_view s, size_t from) {
    if (from > t.size() || t.size() - from < s.size()) {
        return std::string_view::npos;
    }
    // string_view::find (memchr for the first byte, then memcmp) is the fastest
    // on ordinary text, but a pathological text costs it length(t) * length(s);
    // glibc's memmem (two-way) stays linear, so long patterns go there.
    if (s.size() <= kShortPattern) {
        return t.find(s, from);
    }
    const void* hit = memmem(t.data() + from, t.size() - from, s.data(), s.size());
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - t.data())
               : std::string_view::npos;
}

bool equalFolded(const Byte* a, const Byte* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (asciiToLower(a[i]) != asciiToLower(b[i])) {
            return false;
        }
    }
    return true;
}

size_t findBytesFolded(std::string_view t, std::string_view s, size_t from) {
    if (from > t.size() || t.size() - from < s.size()) {
        return std::string_view::npos;
    }
    const Byte* p = bytesOf(t);
    const Byte* q = bytesOf(s);
    const size_t last = t.size() - s.size();  // last possible start
    // Anchor on the first byte of s that is not a letter, so memchr can find
    // candidates; a pattern made of letters only falls back to a byte loop.
    size_t k = 0;
    while (k < s.size() && isAsciiAlpha(q[k])) {
        ++k;
    }
    if (k < s.size()) {
        size_t i = from + k;
        while (i <= last + k) {
            const void* hit = std::memchr(p + i, q[k], last + k - i + 1);
            if (!hit) {
                return std::string_view::npos;
            }
            size_t at = static_cast<size_t>(static_cast<const Byte*>(hit) - p);
            if (equalFolded(p + at - k, q, s.size())) {
                return at - k;
            }
            i = at + 1;
        }
        return std::string_view::npos;
    }
    const Byte first = asciiToLower(q[0]);
    for (size_t i = from; i <= last; ++i) {
        if (asciiToLower(p[i]) == first && equalFolded(p + i + 1, q + 1, s.size() - 1)) {
            return i;
        }
    }
    return std::string_view::npos;
}

// First occurrence of s (not empty) at a character boundary of the walk that
// starts at from; npos when none.
size_t findAtBoundary(std::string_view t, std::string_view s, size_t from, bool ignoreCase) {
    size_t b = from;  // a known boundary; never moves backwards
    for (;;) {
        size_t c = ignoreCase ? findBytesFolded(t, s, b) : findBytes(t, s, b);
        if (c == std::string_view::npos) {
            return c;
        }
        if (isBoundaryFrom(t, b, c)) {
            return c;
        }
        // c is the trail byte of a two-byte character, so c + 1 is a boundary.
        b = c + 1;
    }
}

// Last byte position where s (not empty) occurs, starting at or before `before`;
// npos when none.
size_t rfindBytes(std::string_view t, std::string_view s, size_t before) {
    if (t.size() < s.size()) {
        return std::string_view::npos;
    }
    size_t hi = std::min(before, t.size() - s.size());  // highest possible start
    const Byte last = static_cast<Byte>(s.back());
    const size_t tail = s.size() - 1;
    // Candidates end with the last byte of s; memrchr finds them from the right.
    size_t end = hi + tail + 1;  // search [tail, end) for the last byte
    while (end > tail) {
        const void* hit = memrchr(t.data() + tail, last, end - tail);
        if (!hit) {
            return std::string_view::npos;
        }
        size_t at = static_cast<size_t>(static_cast<const char*>(hit) - t.data());
        if (std::memcmp(t.data() + at - tail, s.data(), tail) == 0) {
            return at - tail;
        }
        end = at;
    }
    return std::string_view::npos;
}

}  // namespace

int findText(std::string_view t, std::string_view s, int start, bool ignoreCase) {
    size_t from = start <= 1 ? 0 : static_cast<size_t>(start) - 1;
    if (from >= t.size()) {
        return -1;  // the searched part is empty
    }
    if (s.empty()) {
        return 1;
    }
    size_t c = findAtBoundary(t, s, from, ignoreCase);
    return c == std::string_view::npos ? -1 : static_cast<int>(c + 1);
}

int findTextReverse(std::string_view t, std::string_view s) {
    if (t.empty()) {
        return -1;
    }
    if (s.empty()) {
        return 1;
    }
    // The last boundary of the walk from 0 where s occurs is the last candidate
    // (found from the right) that passes the boundary test, so the search can
    // stop at the first one that does. The test looks only at the run of high
    // bytes before the candidate; candidates move left, so a run found for one
    // serves all later candidates inside it and each byte is scanned once.
    const Byte* p = bytesOf(t);
    size_t runStart = t.size() + 1;  // p[runStart, last candidate) are all high bytes
    size_t before = t.size();
    for (;;) {
        size_t c = rfindBytes(t, s, before);
        if (c == std::string_view::npos) {
            return -1;
        }
        if (c < runStart) {
            runStart = highRunStart(p, 0, c);
        }
        // runStart is a boundary of the walk from 0 (see isBoundaryFrom).
        if (((c - runStart) & 1) == 0 || p[c] == 0) {
            return static_cast<int>(c + 1);
        }
        if (c == 0) {
            return -1;
        }
        before = c - 1;
    }
}

Text replaceSubtext(std::string_view t, std::string_view s, std::string_view r, int start,
                    std::optional<int> count, bool exact) {
    size_t from = start <= 1 ? 0 : static_cast<size_t>(start) - 1;
    // A negative count caps the replacements at none, like 0.
    if (t.empty() || s.empty() || from >= t.size() || (count && *count <= 0)) {
        return Text(t);
    }
    long left = count ? *count : -1;
    Text out;
    out.reserve(t.size());
    out.append(t.substr(0, from));
    size_t pos = from;
    while (left != 0 && pos < t.size()) {
        size_t c = findAtBoundary(t, s, pos, !exact);
        if (c == std::string_view::npos) {
            break;
        }
        out.append(t.substr(pos, c - pos));
        out.append(r);
        pos = c + s.size();  // the scan starts afresh right after the occurrence
        if (left > 0) {
            --left;
        }
    }
    out.append(t.substr(std::min(pos, t.size())));
    return out;
}

std::vector<Text> splitText(std::string_view t, std::string_view d) {
    std::vector<Text> pieces;
    if (t.empty()) {
        return pieces;
    }
    if (d.empty()) {
        pieces.emplace_back(t);
        return pieces;
    }
    size_t pos = 0;
    for (;;) {
        size_t c = findAtBoundary(t, d, pos, /*ignoreCase=*/false);
        if (c == std::string_view::npos) {
            break;
        }
        pieces.emplace_back(t.substr(pos, c - pos));
        pos = c + d.size();  // the scan starts afresh right after the delimiter
    }
    if (pos < t.size()) {
        pieces.emplace_back(t.substr(pos));
    }
    return pieces;
}

}  // namespace kivo
