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
// most twice in all. The text may grow between questions.
class Boundaries {
  public:
    void rebase(std::string_view gbk) {
        gbk_ = gbk;
        bytes_ = reinterpret_cast<const unsigned char*>(gbk.data());
    }

    // The first boundary at or after at. Reads the bytes before at + 1, so
    // the text must hold byte at (at < size), or end there for good.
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
    const unsigned char* bytes_ = nullptr;
    size_t known_ = 0;
};

bool holdsHighByte(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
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
    // Partial matching too: a page is searched while it arrives.
    compiled->jit_ = pcre2_jit_compile_8(code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) == 0;
    return compiled;
}

BytePattern::BytePattern(pcre2_code_8* code) : code_(code) {}

BytePattern::~BytePattern() {
    pcre2_code_free_8(code_);
}

bool BytePattern::searchAll(std::string_view gbk, bool global, std::vector<int>& offsets) const {
    ByteSearch search(*this, global, gbk.size());
    if (!search.finish(gbk)) {
        return false;
    }
    offsets.insert(offsets.end(), search.offsets().begin(), search.offsets().end());
    return true;
}

struct ByteSearch::State {
    SearchState<8> search;
    search_limits::Budget budget;
    Boundaries boundaries;
};

ByteSearch::ByteSearch(const BytePattern& pattern, bool global, size_t sizeHint)
    : pattern_(pattern),
      global_(global),
      state_(new State{SearchState<8>(pattern.code_, pattern.jit_, sizeHint),
                       search_limits::Budget(sizeHint), Boundaries()}) {
    failed_ = !state_->search.ready();
}

ByteSearch::~ByteSearch() = default;

bool ByteSearch::feed(std::string_view received) {
    return run(received, false);
}

bool ByteSearch::finish(std::string_view subject) {
    return run(subject, true);
}

bool ByteSearch::run(std::string_view subject, bool whole) {
    if (subject.size() >= static_cast<size_t>(INT_MAX)) {
        failed_ = true;
    }
    state_->boundaries.rebase(subject);
    Step step = Step::more;
    while (!failed_ && !ended_ && step == Step::more) {
        step = searchFrom(subject, whole);
        failed_ = step == Step::failed;
    }
    return !failed_;
}

// One match from start_ on: taken, passed over, or (step stop) the search
// waits for more of the subject or has ended.
ByteSearch::Step ByteSearch::searchFrom(std::string_view subject, bool whole) {
    if (start_ > subject.size()) {
        ended_ = whole;
        return Step::stop;
    }
    State& s = *state_;
    const auto* bytes = reinterpret_cast<PCRE2_SPTR8>(subject.data());
    // Without the whole subject, a match that reached its end might still
    // grow or change: PCRE2 reports it as partial.
    const uint32_t options = whole ? 0u : PCRE2_PARTIAL_HARD;
    const int rc = s.budget.run(
        [&](uint32_t limit) {
            return s.search.match(pattern_.code_, bytes, subject.size(), start_, limit, options);
        },
        PCRE2_ERROR_MATCHLIMIT);
    const PCRE2_SIZE* ovector = s.search.ovector();
    if (rc == PCRE2_ERROR_NOMATCH) {
        // No match starts before the end: go on from there when more comes.
        start_ = subject.size();
        ended_ = whole;
        return Step::stop;
    }
    if (rc == PCRE2_ERROR_PARTIAL) {
        start_ = std::max<size_t>(start_, ovector[0]);
        return Step::stop;
    }
    if (rc <= 0) {
        return Step::failed;  // a limit was hit, or no memory
    }
    const size_t matchStart = ovector[0], matchEnd = ovector[1];
    if (!whole && matchStart == subject.size()) {
        // An empty match that looked at no byte, at the end of what has come:
        // whether a character starts here depends on the byte still to come.
        start_ = matchStart;
        return Step::stop;
    }
    const size_t boundary = s.boundaries.from(matchStart);
    if (boundary != matchStart) {
        start_ = boundary;  // it started on a trail byte: none of our matches
        return Step::more;
    }
    if (matchEnd < matchStart || holdsHighByte(subject.substr(matchStart, matchEnd - matchStart))) {
        return Step::failed;  // cannot happen for an ASCII-only pattern; play safe
    }
    // Where the search goes on: an empty match moves it on by one character,
    // which needs the byte after it to tell whether that is a pair.
    size_t next = matchEnd;
    if (matchEnd == matchStart) {
        if (matchStart + 1 < subject.size()) {
            next = s.boundaries.from(matchStart + 1);
        } else if (whole) {
            next = matchStart + 1;  // past the end, or past the last byte
        } else {
            return Step::stop;  // found again once more has arrived
        }
    }
    const int groups = pattern_.captureCount_ + 1;
    for (int g = 0; g < groups; ++g) {
        const bool set = g < rc && ovector[2 * g] != PCRE2_UNSET;
        offsets_.push_back(set ? static_cast<int>(ovector[2 * g]) : -1);
        offsets_.push_back(set ? static_cast<int>(ovector[2 * g + 1]) : -1);
    }
    if (offsets_.size() > search_limits::kMaxOffsets) {
        return Step::failed;
    }
    start_ = next;
    ended_ = !global_;
    return Step::more;
}

}  // namespace kivo
