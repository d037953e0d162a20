// PCRE2's 8-bit and 16-bit libraries behind one set of names: compiling a
// pattern, and what one search needs besides its compiled pattern (match
// data, the limits and the JIT's stack).
// Included by the library's sources only: PCRE2 is linked privately, and no
// header that callers see may bring pcre2.h in.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 0  // both libraries, by their explicit names
#endif
#include <pcre2.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "regex/search_limits.h"

namespace kivo {

// The functions of one library width.
template <int Width>
struct Pcre2;

template <>
struct Pcre2<8> {
    using Code = pcre2_code_8;
    using Data = pcre2_match_data_8;
    using Context = pcre2_match_context_8;
    using Stack = pcre2_jit_stack_8;
    using Subject = PCRE2_SPTR8;
    using Unit = char;
    using CompileContext = pcre2_compile_context_8;
    static constexpr auto createCompileContext = pcre2_compile_context_create_8;
    static constexpr auto freeCompileContext = pcre2_compile_context_free_8;
    static constexpr auto setNewline = pcre2_set_newline_8;
    static constexpr auto compile = pcre2_compile_8;
    static constexpr auto patternInfo = pcre2_pattern_info_8;
    static constexpr auto dataFor = pcre2_match_data_create_from_pattern_8;
    static constexpr auto freeData = pcre2_match_data_free_8;
    static constexpr auto createContext = pcre2_match_context_create_8;
    static constexpr auto freeContext = pcre2_match_context_free_8;
    static constexpr auto setMatchLimit = pcre2_set_match_limit_8;
    static constexpr auto setDepthLimit = pcre2_set_depth_limit_8;
    static constexpr auto setHeapLimit = pcre2_set_heap_limit_8;
    static constexpr auto createStack = pcre2_jit_stack_create_8;
    static constexpr auto freeStack = pcre2_jit_stack_free_8;
    static constexpr auto assignStack = pcre2_jit_stack_assign_8;
    static constexpr auto match = pcre2_match_8;
    static constexpr auto ovector = pcre2_get_ovector_pointer_8;
};

template <>
struct Pcre2<16> {
    using Code = pcre2_code_16;
    using Data = pcre2_match_data_16;
    using Context = pcre2_match_context_16;
    using Stack = pcre2_jit_stack_16;
    using Subject = PCRE2_SPTR16;
    using Unit = char16_t;
    using CompileContext = pcre2_compile_context_16;
    static constexpr auto createCompileContext = pcre2_compile_context_create_16;
    static constexpr auto freeCompileContext = pcre2_compile_context_free_16;
    static constexpr auto setNewline = pcre2_set_newline_16;
    static constexpr auto compile = pcre2_compile_16;
    static constexpr auto patternInfo = pcre2_pattern_info_16;
    static constexpr auto dataFor = pcre2_match_data_create_from_pattern_16;
    static constexpr auto freeData = pcre2_match_data_free_16;
    static constexpr auto createContext = pcre2_match_context_create_16;
    static constexpr auto freeContext = pcre2_match_context_free_16;
    static constexpr auto setMatchLimit = pcre2_set_match_limit_16;
    static constexpr auto setDepthLimit = pcre2_set_depth_limit_16;
    static constexpr auto setHeapLimit = pcre2_set_heap_limit_16;
    static constexpr auto createStack = pcre2_jit_stack_create_16;
    static constexpr auto freeStack = pcre2_jit_stack_free_16;
    static constexpr auto assignStack = pcre2_jit_stack_assign_16;
    static constexpr auto match = pcre2_match_16;
    static constexpr auto ovector = pcre2_get_ovector_pointer_16;
};

// Frees what PCRE2 made, for std::unique_ptr.
template <auto Free>
struct Pcre2Deleter {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};

// pattern compiled with options; nullptr when PCRE2 rejects it. The newline
// is fixed to LF rather than left to how the library was built; only \n
// matters (PCRE2 syntax), the script line terminators are in the pattern.
template <int Width>
typename Pcre2<Width>::Code* compilePcre2(
    std::basic_string_view<typename Pcre2<Width>::Unit> pattern, uint32_t options) {
    using P = Pcre2<Width>;
    std::unique_ptr<typename P::CompileContext, Pcre2Deleter<P::freeCompileContext>> context(
        P::createCompileContext(nullptr));
    if (!context) {
        return nullptr;
    }
    P::setNewline(context.get(), PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    return P::compile(reinterpret_cast<typename P::Subject>(pattern.data()), pattern.size(),
                      options, &error, &errorOffset, context.get());
}

// A uint32_t fact about a compiled pattern (PCRE2_INFO_CAPTURECOUNT and the like).
template <int Width>
uint32_t patternFact(const typename Pcre2<Width>::Code* code, uint32_t what) {
    uint32_t value = 0;
    Pcre2<Width>::patternInfo(code, what, &value);
    return value;
}

// Appends the start and end of each of groups groups of the match that
// pcre2_match answered rc for (-1, -1 for a group that took no part), counted
// from base.
inline void appendGroupOffsets(const PCRE2_SIZE* ovector, int rc, int groups, size_t base,
                               std::vector<int>& offsets) {
    for (int g = 0; g < groups; ++g) {
        const bool set = g < rc && ovector[2 * g] != PCRE2_UNSET;
        offsets.push_back(set ? static_cast<int>(base + ovector[2 * g]) : -1);
        offsets.push_back(set ? static_cast<int>(base + ovector[2 * g + 1]) : -1);
    }
}

template <int Width>
class SearchState {
    using P = Pcre2<Width>;

  public:
    SearchState(const typename P::Code* code, bool jit, size_t subjectUnits)
        : data_(P::dataFor(code, nullptr)), context_(P::createContext(nullptr)) {
        if (!context_) {
            return;
        }
        P::setMatchLimit(context_.get(), search_limits::matchLimitFor(subjectUnits));
        P::setDepthLimit(context_.get(), search_limits::kDepthLimit);
        P::setHeapLimit(context_.get(), search_limits::kHeapLimitKiB);
        if (jit) {
            stack_.reset(P::createStack(search_limits::kJitStackStart, search_limits::kJitStackMax,
                                        nullptr));
            // Without a stack of its own the JIT uses 32 KiB of the machine stack.
            P::assignStack(context_.get(), nullptr, stack_.get());
        }
    }

    bool ready() const { return data_ && context_; }
    const PCRE2_SIZE* ovector() const { return P::ovector(data_.get()); }

    // One pcre2_match call from start, bound to limit steps.
    int match(const typename P::Code* code, typename P::Subject subject, size_t length,
              size_t start, uint32_t limit, uint32_t options = 0) {
        P::setMatchLimit(context_.get(), limit);
        return P::match(code, subject, length, start, options, data_.get(), context_.get());
    }

  private:
    std::unique_ptr<typename P::Data, Pcre2Deleter<P::freeData>> data_;
    std::unique_ptr<typename P::Context, Pcre2Deleter<P::freeContext>> context_;
    std::unique_ptr<typename P::Stack, Pcre2Deleter<P::freeStack>> stack_;
};

}  // namespace kivo
