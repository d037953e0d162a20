// A pattern compiled by PCRE2's 16-bit library (UTF mode, JIT when the
// platform has it) and the global search over a UTF-16 subject.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pcre2_real_code_16;

namespace kivo {

class CompiledPattern {
  public:
    // nullptr when PCRE2 rejects the pattern (already in PCRE2 syntax).
    // Without toMachineCode the interpreter runs its searches, for a pattern
    // that is not expected to search at all.
    static std::unique_ptr<CompiledPattern> compile(std::u16string_view pcrePattern,
                                                    bool ignoreCase, bool toMachineCode = true);
    ~CompiledPattern();
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;

    int captureCount() const { return captureCount_; }
    // Each named group with its number.
    std::vector<std::pair<std::u16string, int>> groupNames() const;

    // Searches left to right, every match with global and at most one without,
    // stepping past an empty match the way script engines do. Appends per
    // match 2 * (captureCount() + 1) UTF-16 offsets (start, end; -1 for a
    // group that took no part). False when a search limit was hit (steps,
    // backtracking depth, or the number of offsets stored) or PCRE2 failed
    // otherwise; `offsets` is then incomplete.
    bool searchAll(std::u16string_view subject, bool global, std::vector<int>& offsets) const;
    // As above, and hands the offsets of each match to onMatch as soon as it
    // is found (the entries just appended), which may rewrite them: the units
    // the match spans are then still in the cache.
    using MatchHook = std::function<void(std::span<int>)>;
    bool searchAll(std::u16string_view subject, bool global, std::vector<int>& offsets,
                   const MatchHook& onMatch) const;

  private:
    explicit CompiledPattern(pcre2_real_code_16* code);

    pcre2_real_code_16* code_;
    int captureCount_ = 0;
    bool jit_ = false;
};

}  // namespace kivo
