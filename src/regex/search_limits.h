// The limits every search of a compiled pattern runs under, whatever the width
// of its code units, and the budgeted call that enforces them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kivo::search_limits {

// Backtracking limits. A pattern such as (a+)+$ needs exponential time; these
// stop it and turn the search into a failure. The match limit binds the JIT
// and the interpreter. It grows with the subject, because a lazy scan such as
// [\s\S]*? legitimately counts about two steps per character; the base alone
// stops (a+)+$ over a short subject within some 30 ms. The depth and heap
// limits bind the interpreter, which only runs when JIT compilation fails.
inline constexpr uint32_t kMatchLimitBase = 10'000'000;
inline constexpr uint32_t kMatchLimitPerUnit = 8;
inline constexpr uint32_t kDepthLimit = 1'000'000;
inline constexpr uint32_t kHeapLimitKiB = 256 * 1024;
// The JIT's backtracking stack, grown on demand; the JIT's counterpart of the
// depth limit. A repeated alternation such as (?:.|\n)*? takes some 25 bytes
// per character, so this covers about two million characters, about what a
// browser's script engine manages with its own 64 MiB backtracking stack.
inline constexpr size_t kJitStackStart = 32 * 1024;
inline constexpr size_t kJitStackMax = 64 * 1024 * 1024;

// The offsets one search may store (256 MiB). An empty match at each of 10
// million positions with a group stays well below; a pattern with scores of
// groups matching empty everywhere would otherwise exhaust memory.
inline constexpr size_t kMaxOffsets = 64u << 20;

inline uint32_t matchLimitFor(size_t subjectUnits) {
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
inline constexpr uint32_t kFirstAttemptLimit = 32;
inline constexpr uint64_t kBudgetInCallLimits = 4;

// The match limit of one search, spent by its calls.
class Budget {
  public:
    explicit Budget(size_t subjectUnits)
        : callLimit_(matchLimitFor(subjectUnits)), left_(kBudgetInCallLimits * callLimit_) {}

    // Runs match(limit) with growing limits while it answers limitHit and
    // the budget lasts; answers its last result (limitHit when the budget
    // was already spent).
    template <class Match>
    int run(Match&& match, int limitHit) {
        int rc = limitHit;
        for (uint64_t limit = std::min(kFirstAttemptLimit, callLimit_); left_ > 0;
             limit = std::min<uint64_t>(limit * 2, callLimit_)) {
            limit = std::min(limit, left_);
            left_ -= limit;
            rc = match(static_cast<uint32_t>(limit));
            if (rc != limitHit || limit == callLimit_) {
                break;
            }
        }
        return rc;
    }

    // Charges what calls made outside run() spent, such as the first
    // attempts of a search that ran while its subject was still arriving.
    void spend(uint64_t amount) { left_ -= std::min(amount, left_); }

  private:
    uint32_t callLimit_;
    uint64_t left_;
};

}  // namespace kivo::search_limits
