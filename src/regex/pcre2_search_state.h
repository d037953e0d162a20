// What one search needs besides its compiled pattern: match data, the limits
// and the JIT's stack, for PCRE2's 8-bit and 16-bit libraries alike.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 0  // both libraries, by their explicit names
#endif
#include <pcre2.h>

#include <memory>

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
    template <auto Free>
    struct Deleter {
        template <class T>
        void operator()(T* p) const {
            Free(p);
        }
    };
    std::unique_ptr<typename P::Data, Deleter<P::freeData>> data_;
    std::unique_ptr<typename P::Context, Deleter<P::freeContext>> context_;
    std::unique_ptr<typename P::Stack, Deleter<P::freeStack>> stack_;
};

}  // namespace kivo
