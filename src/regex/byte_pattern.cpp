#include "regex/byte_pattern.h"

#include "regex/pcre2_search_state.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "text/codepage.h"

namespace kivo {
namespace {

// As the 16-bit form is compiled, less UTF: the default character tables
// (the C locale) give \d, \w, \s and case folding to ASCII alone, as the
// 16-bit library does without PCRE2_UCP.
constexpr uint32_t kCompileOptions = PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C |
                                     PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF |
                                     PCRE2_DOLLAR_ENDONLY;

struct CompileContextFree {
    void operator()(pcre2_compile_context_8* p) const { pcre2_compile_context_free_8(p); }
};

// Answers whether byte offsets are character boundaries, for offsets that
// never decrease from one question to the next; each byte is walked over at
// most twice in all.
class Boundaries {
  public:
    explicit Boundaries(std::string_view gbk)
        : gbk_(gbk), bytes_(reinterpret_cast<const unsigned char*>(gbk.data())) {}

    // The first boundary at or after at (at <= gbk.size()).
    size_t from(size_t at) {
        if (at <= known_) {
            return at == known_ ? at : walkFrom(0, at);  // not expected: start over
        }
        // A byte after an ASCII byte starts a character (that byte is ASCII or
        // ends a pair); so is the known boundary. Walk from the nearer.
        size_t run = at;
        while (run > known_ && bytes_[run - 1] >= 0x80) {
            --run;
        }
        return walkFrom(run, at);
    }

  private:
    size_t walkFrom(size_t boundary, size_t at) {
        known_ = gbkBoundaryFrom(gbk_, boundary, at);
        return known_;
    }

    std::string_view gbk_;
    const unsigned char* bytes_;
    size_t known_ = 0;
};

bool holdsHighByte(std::string_view bytes) {
    // Eight bytes at a time: every match is looked at.
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        high |= word;
    }
    for (; i < bytes.size(); ++i) {
        high |= static_cast<unsigned char>(bytes[i]);
    }
    return (high & 0x8080808080808080ull) != 0;
}

}  // namespace

std::unique_ptr<BytePattern> BytePattern::compile(std::string_view pcrePattern, bool ignoreCase) {
    std::unique_ptr<pcre2_compile_context_8, CompileContextFree> context(
        pcre2_compile_context_create_8(nullptr));
    if (!context) {
        return nullptr;
    }
    pcre2_set_newline_8(context.get(), PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code_8* code = pcre2_compile_8(
        reinterpret_cast<PCRE2_SPTR8>(pcrePattern.data()), pcrePattern.size(),
        kCompileOptions | (ignoreCase ? PCRE2_CASELESS : 0u), &error, &errorOffset, context.get());
    if (!code) {
        return nullptr;
    }
    std::unique_ptr<BytePattern> compiled(new BytePattern(code));
    uint32_t captures = 0;
    pcre2_pattern_info_8(code, PCRE2_INFO_CAPTURECOUNT, &captures);
    compiled->captureCount_ = static_cast<int>(captures);
    compiled->jit_ = pcre2_jit_compile_8(code, PCRE2_JIT_COMPLETE) == 0;
    return compiled;
}

BytePattern::BytePattern(pcre2_code_8* code) : code_(code) {}

BytePattern::~BytePattern() {
    pcre2_code_free_8(code_);
}

bool BytePattern::searchAll(std::string_view gbk, bool global, std::vector<int>& offsets) const {
    if (gbk.size() >= static_cast<size_t>(INT_MAX)) {
        return false;
    }
    SearchState<8> state(code_, jit_, gbk.size());
    if (!state.ready()) {
        return false;
    }
    const auto* bytes = reinterpret_cast<PCRE2_SPTR8>(gbk.data());
    const PCRE2_SIZE* ovector = state.ovector();
    const int groups = captureCount_ + 1;
    search_limits::Budget budget(gbk.size());
    Boundaries boundaries(gbk);
    for (size_t start = 0; start <= gbk.size();) {
        const int rc = budget.run(
            [&](uint32_t limit) { return state.match(code_, bytes, gbk.size(), start, limit); },
            PCRE2_ERROR_MATCHLIMIT);
        if (rc == PCRE2_ERROR_NOMATCH) {
            break;
        }
        if (rc <= 0) {
            return false;  // a limit was hit, or no memory
        }
        const size_t matchStart = ovector[0], matchEnd = ovector[1];
        const size_t boundary = boundaries.from(matchStart);
        if (boundary != matchStart) {
            start = boundary;  // it started on a trail byte: none of our matches
            continue;
        }
        if (matchEnd < matchStart || holdsHighByte(gbk.substr(matchStart, matchEnd - matchStart))) {
            return false;  // cannot happen for an ASCII-only pattern; play safe
        }
        for (int g = 0; g < groups; ++g) {
            const bool set = g < rc && ovector[2 * g] != PCRE2_UNSET;
            offsets.push_back(set ? static_cast<int>(ovector[2 * g]) : -1);
            offsets.push_back(set ? static_cast<int>(ovector[2 * g + 1]) : -1);
        }
        if (!global) {
            break;
        }
        if (offsets.size() > search_limits::kMaxOffsets) {
            return false;
        }
        // An empty match moves the search on by one character.
        if (matchEnd > matchStart) {
            start = matchEnd;
        } else if (matchStart < gbk.size()) {
            start = boundaries.from(matchStart + 1);
        } else {
            break;
        }
    }
    return true;
}

}  // namespace kivo
