#define PCRE2_CODE_UNIT_WIDTH 16
#include "regex/compiled_pattern.h"

#include <pcre2.h>

#include <algorithm>
#include <cstdint>

namespace kivo {
namespace {

// Backtracking limits. A pattern such as (a+)+$ needs exponential time; these
// stop it and turn the search into a failure. The match limit binds the JIT
// and the interpreter. It grows with the subject, because a lazy scan such as
// [\s\S]*? legitimately counts about two steps per character; the base alone
// stops (a+)+$ over a short subject within some 30 ms. The depth and heap
// limits bind the interpreter, which only runs when JIT compilation fails.
constexpr uint32_t kMatchLimitBase = 10'000'000;
constexpr uint32_t kMatchLimitPerUnit = 8;
constexpr uint32_t kDepthLimit = 1'000'000;
constexpr uint32_t kHeapLimitKiB = 256 * 1024;
// The JIT's backtracking stack, grown on demand; the JIT's counterpart of the
// depth limit. A repeated alternation such as (?:.|\n)*? takes some 25 bytes
// per character, so this covers about two million characters, about what a
// browser's script engine manages with its own 64 MiB backtracking stack.
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 64 * 1024 * 1024;

// The offsets one search may store (256 MiB). An empty match at each of 10
// million positions with a group stays well below; a pattern with scores of
// groups matching empty everywhere would otherwise exhaust memory.
constexpr size_t kMaxOffsets = 64u << 20;

uint32_t matchLimitFor(size_t subjectUnits) {
    uint64_t limit = kMatchLimitBase + uint64_t{kMatchLimitPerUnit} * subjectUnits;
    return static_cast<uint32_t>(std::min<uint64_t>(limit, UINT32_MAX));
}

// The limit binds the whole of a global search, not each call of it: a
// pattern that spends nearly the limit before each of thousands of cheap
// matches, such as (a+)+b|. over runs of "a", would otherwise run for
// minutes. PCRE2 does not tell what a call spent, so a call first runs with
// kFirstAttemptLimit and, each time it hits the limit, again with twice as
// much (at most the per-call limit); every attempt's limit is charged to the
// search's budget. The budget covers the attempts of one call that uses the
// whole per-call limit, so a search of one match may spend as much as ever,
// and kFirstAttemptLimit per character, so a search of cheap matches (the
// room pattern counts three steps a match, x* one) never runs out.
constexpr uint32_t kFirstAttemptLimit = 32;
constexpr uint64_t kBudgetInCallLimits = 4;

uint64_t searchBudgetFor(size_t subjectUnits) {
    return kBudgetInCallLimits * matchLimitFor(subjectUnits);
}

// PCRE2_MATCH_INVALID_UTF: the subject comes from the GBK conversion and is
// valid UTF-16, but should it ever not be, an ill-formed unit simply matches
// nothing. It also spares the scan of the whole subject for validity that
// pcre2_match would otherwise make, which costs more than the search itself.
constexpr uint32_t kCompileOptions = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_UCP |
                                     PCRE2_NEVER_BACKSLASH_C | PCRE2_ALLOW_EMPTY_CLASS |
                                     PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY;

struct MatchDataFree {
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct MatchContextFree {
    void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
struct JitStackFree {
    void operator()(pcre2_jit_stack* p) const { pcre2_jit_stack_free(p); }
};
struct CompileContextFree {
    void operator()(pcre2_compile_context* p) const { pcre2_compile_context_free(p); }
};

// Where the search goes on after a match from start to end: at its end, or
// one character further when the match was empty, so that x* cannot match
// the same empty text forever. A surrogate pair is stepped over whole.
size_t nextStart(std::u16string_view subject, size_t start, size_t end) {
    if (end > start) {
        return end;
    }
    size_t next = std::max(start, end) + 1;
    if (next < subject.size() && subject[next - 1] >= 0xD800 && subject[next - 1] <= 0xDBFF &&
        subject[next] >= 0xDC00 && subject[next] <= 0xDFFF) {
        ++next;
    }
    return next;
}

// What one search needs besides the pattern: the match data, the limits and
// the JIT's stack.
struct SearchState {
    std::unique_ptr<pcre2_match_data, MatchDataFree> data;
    std::unique_ptr<pcre2_match_context, MatchContextFree> context;
    std::unique_ptr<pcre2_jit_stack, JitStackFree> jitStack;

    SearchState(const pcre2_code* code, bool jit, size_t subjectUnits)
        : data(pcre2_match_data_create_from_pattern(code, nullptr)),
          context(pcre2_match_context_create(nullptr)) {
        if (!context) {
            return;
        }
        pcre2_set_match_limit(context.get(), matchLimitFor(subjectUnits));
        pcre2_set_depth_limit(context.get(), kDepthLimit);
        pcre2_set_heap_limit(context.get(), kHeapLimitKiB);
        if (jit) {
            jitStack.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
            // Without a stack of its own the JIT uses 32 KiB of the machine stack.
            pcre2_jit_stack_assign(context.get(), nullptr, jitStack.get());
        }
    }
    bool ready() const { return data && context; }
};

}  // namespace

std::unique_ptr<CompiledPattern> CompiledPattern::compile(std::u16string_view pcrePattern,
                                                          bool ignoreCase) {
    std::unique_ptr<pcre2_compile_context, CompileContextFree> context(
        pcre2_compile_context_create(nullptr));
    if (!context) {
        return nullptr;
    }
    // Fixed here rather than left to how the library was built; only \n
    // matters (PCRE2 syntax), the script line terminators are in the pattern.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(pcrePattern.data()), pcrePattern.size(),
        kCompileOptions | (ignoreCase ? PCRE2_CASELESS : 0u), &error, &errorOffset, context.get());
    if (!code) {
        return nullptr;
    }
    std::unique_ptr<CompiledPattern> compiled(new CompiledPattern(code));
    uint32_t captures = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
    compiled->captureCount_ = static_cast<int>(captures);
    // Without JIT (unsupported platform, out of memory) the interpreter runs.
    compiled->jit_ = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    return compiled;
}

CompiledPattern::CompiledPattern(pcre2_code* code) : code_(code) {}

CompiledPattern::~CompiledPattern() {
    pcre2_code_free(code_);
}

std::vector<std::pair<std::u16string, int>> CompiledPattern::groupNames() const {
    uint32_t count = 0, entrySize = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(code_, PCRE2_INFO_NAMECOUNT, &count);
    pcre2_pattern_info(code_, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
    pcre2_pattern_info(code_, PCRE2_INFO_NAMETABLE, &table);
    std::vector<std::pair<std::u16string, int>> names;
    for (uint32_t i = 0; i < count && table; ++i) {
        // Each entry: the group number, then the zero-terminated name.
        PCRE2_SPTR entry = table + static_cast<size_t>(i) * entrySize;
        std::u16string name;
        for (PCRE2_SPTR p = entry + 1; *p != 0; ++p) {
            name.push_back(static_cast<char16_t>(*p));
        }
        names.emplace_back(std::move(name), static_cast<int>(entry[0]));
    }
    return names;
}

bool CompiledPattern::searchAll(std::u16string_view subject, bool global,
                                std::vector<int>& offsets) const {
    return searchAll(subject, global, offsets, {});
}

bool CompiledPattern::searchAll(std::u16string_view subject, bool global, std::vector<int>& offsets,
                                const MatchHook& onMatch) const {
    SearchState state(code_, jit_, subject.size());
    if (!state.ready()) {
        return false;
    }
    const auto* units = reinterpret_cast<PCRE2_SPTR>(subject.data());
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(state.data.get());
    const int groups = captureCount_ + 1;
    const uint32_t callLimit = matchLimitFor(subject.size());
    uint64_t budget = searchBudgetFor(subject.size());
    for (size_t start = 0; start <= subject.size();) {
        int rc = PCRE2_ERROR_MATCHLIMIT;
        for (uint64_t limit = std::min(kFirstAttemptLimit, callLimit); budget > 0;
             limit = std::min<uint64_t>(limit * 2, callLimit)) {
            limit = std::min(limit, budget);
            budget -= limit;
            pcre2_set_match_limit(state.context.get(), static_cast<uint32_t>(limit));
            rc = pcre2_match(code_, units, subject.size(), start, 0, state.data.get(),
                             state.context.get());
            if (rc != PCRE2_ERROR_MATCHLIMIT || limit == callLimit) {
                break;
            }
        }
        if (rc == PCRE2_ERROR_NOMATCH) {
            break;
        }
        if (rc <= 0) {
            return false;  // a limit was hit, or no memory
        }
        for (int g = 0; g < groups; ++g) {
            bool set = g < rc && ovector[2 * g] != PCRE2_UNSET;
            offsets.push_back(set ? static_cast<int>(ovector[2 * g]) : -1);
            offsets.push_back(set ? static_cast<int>(ovector[2 * g + 1]) : -1);
        }
        if (onMatch) {
            onMatch(std::span<int>(offsets).last(2 * static_cast<size_t>(groups)));
        }
        if (!global) {
            break;
        }
        if (offsets.size() > kMaxOffsets) {
            return false;
        }
        start = nextStart(subject, ovector[0], ovector[1]);
    }
    return true;
}

}  // namespace kivo
