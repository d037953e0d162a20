#include "regex/compiled_pattern.h"

#include "regex/pcre2_search_state.h"

#include <algorithm>
#include <cstdint>

namespace kivo {
namespace {

// PCRE2_MATCH_INVALID_UTF: the subject comes from the GBK conversion and is
// valid UTF-16, but should it ever not be, an ill-formed unit simply matches
// nothing. It also spares the scan of the whole subject for validity that
// pcre2_match would otherwise make, which costs more than the search itself.
constexpr uint32_t kCompileOptions = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_UCP |
                                     PCRE2_NEVER_BACKSLASH_C | PCRE2_ALLOW_EMPTY_CLASS |
                                     PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY;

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

}  // namespace

std::unique_ptr<CompiledPattern> CompiledPattern::compile(std::u16string_view pcrePattern,
                                                          bool ignoreCase, bool toMachineCode) {
    pcre2_code_16* code =
        compilePcre2<16>(pcrePattern, kCompileOptions | (ignoreCase ? PCRE2_CASELESS : 0u));
    if (!code) {
        return nullptr;
    }
    std::unique_ptr<CompiledPattern> compiled(new CompiledPattern(code));
    compiled->captureCount_ = static_cast<int>(patternFact<16>(code, PCRE2_INFO_CAPTURECOUNT));
    // Without JIT (unsupported platform, out of memory) the interpreter runs.
    compiled->jit_ = toMachineCode && pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE) == 0;
    return compiled;
}

CompiledPattern::CompiledPattern(pcre2_code_16* code) : code_(code) {}

CompiledPattern::~CompiledPattern() {
    pcre2_code_free_16(code_);
}

std::vector<std::pair<std::u16string, int>> CompiledPattern::groupNames() const {
    const uint32_t count = patternFact<16>(code_, PCRE2_INFO_NAMECOUNT);
    const uint32_t entrySize = patternFact<16>(code_, PCRE2_INFO_NAMEENTRYSIZE);
    PCRE2_SPTR16 table = nullptr;
    pcre2_pattern_info_16(code_, PCRE2_INFO_NAMETABLE, &table);
    std::vector<std::pair<std::u16string, int>> names;
    for (uint32_t i = 0; i < count && table; ++i) {
        // Each entry: the group number, then the zero-terminated name.
        PCRE2_SPTR16 entry = table + static_cast<size_t>(i) * entrySize;
        std::u16string name;
        for (PCRE2_SPTR16 p = entry + 1; *p != 0; ++p) {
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
    SearchState<16> state(code_, jit_, subject.size());
    if (!state.ready()) {
        return false;
    }
    const auto* units = reinterpret_cast<PCRE2_SPTR16>(subject.data());
    const PCRE2_SIZE* ovector = state.ovector();
    const int groups = captureCount_ + 1;
    search_limits::Budget budget(subject.size());
    for (size_t start = 0; start <= subject.size();) {
        const int rc = budget.run(
            [&](uint32_t limit) { return state.match(code_, units, subject.size(), start, limit); },
            PCRE2_ERROR_MATCHLIMIT);
        if (rc == PCRE2_ERROR_NOMATCH) {
            break;
        }
        if (rc <= 0) {
            return false;  // a limit was hit, or no memory
        }
        appendGroupOffsets(ovector, rc, groups, 0, offsets);
        if (onMatch) {
            onMatch(std::span<int>(offsets).last(2 * static_cast<size_t>(groups)));
        }
        if (!global) {
            break;
        }
        if (offsets.size() > search_limits::kMaxOffsets) {
            return false;
        }
        start = nextStart(subject, ovector[0], ovector[1]);
    }
    return true;
}

}  // namespace kivo
