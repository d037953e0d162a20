#include "regex/byte_search.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "regex/pcre2_search_state.h"
#include "text/codepage.h"

namespace kivo {
namespace {

// Bytes kept before the resume point besides the pattern's longest
// lookbehind: ^, $ and \b look at the character before, and the boundary
// walk restarts a little behind.
constexpr size_t kContextSlack = 8;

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

size_t ByteBoundaries::from(std::string_view view, size_t base, size_t at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(view.data());
    size_t walkStart = known_;
    if (at > known_) {
        // A byte after an ASCII byte starts a character (that byte is ASCII or
        // ends a pair); so does the known boundary. Walk from the nearer.
        walkStart = at;
        while (walkStart > known_ && bytes[walkStart - 1 - base] >= 0x80) {
            --walkStart;
        }
    } else if (at < known_) {
        walkStart = base == 0 ? 0 : known_;  // not expected: start over where the bytes allow
    }
    known_ = base + gbkBoundaryFrom(view, walkStart - base, std::max(at, walkStart) - base);
    return known_;
}

ByteSearch::ByteSearch(const BytePattern& pattern, bool global)
    : pattern_(pattern),
      global_(global),
      state_(std::make_unique<SearchState<8>>(pattern.code_, pattern.jit_, 0)) {}

ByteSearch::~ByteSearch() = default;

ByteSearch::Status ByteSearch::fail() {
    status_ = Status::failed;
    return status_;
}

size_t ByteSearch::keepFrom() const {
    const size_t context = pattern_.maxLookbehind_ + kContextSlack;
    return std::min(boundaries_.known(), start_ > context ? start_ - context : 0);
}

std::optional<int> ByteSearch::callWhileArriving(std::string_view view, size_t base) {
    const size_t end = base + view.size();
    if (waitForWhole_) {
        return std::nullopt;
    }
    const int rc =
        state_->match(pattern_.code_, reinterpret_cast<PCRE2_SPTR8>(view.data()), view.size(),
                      start_ - base, search_limits::kFirstAttemptLimit, PCRE2_PARTIAL_HARD);
    const PCRE2_SIZE* ovector = state_->ovector();
    if (rc == PCRE2_ERROR_NOMATCH) {
        start_ = end;  // no match starts before the end; one may start there
    } else if (rc == PCRE2_ERROR_PARTIAL) {
        start_ = std::max(start_, base + ovector[0]);
    } else if (rc <= 0) {
        waitForWhole_ = true;  // the final run decides, with the whole budget
    } else if (base + ovector[1] + 1 >= end) {
        // A match no later byte can change, but the step after it (the next
        // character boundary) needs the byte after its end: wait for it.
    } else {
        return rc;
    }
    // Later questions start at or after start_: the boundary can move up to
    // just behind it, so that what lies before need not be kept.
    const size_t context = pattern_.maxLookbehind_ + kContextSlack;
    if (start_ > context && start_ - context > boundaries_.known()) {
        boundaries_.from(view, base, start_ - context);
    }
    return std::nullopt;
}

ByteSearch::Status ByteSearch::run(std::string_view view, size_t base, bool final,
                                   size_t subjectBytes, std::vector<int>& offsets) {
    if (status_ != Status::needMore) {
        return status_;
    }
    const size_t end = base + view.size();
    if (end >= static_cast<size_t>(INT_MAX) || !state_->ready()) {
        return fail();  // positions are 32-bit
    }
    if (final && !budget_) {
        budget_.emplace(subjectBytes);
        budget_->spend(uint64_t{settledCalls_} * search_limits::kFirstAttemptLimit);
    }
    const auto* bytes = reinterpret_cast<PCRE2_SPTR8>(view.data());
    const PCRE2_SIZE* ovector = state_->ovector();
    const int groups = pattern_.captureCount() + 1;
    while (start_ <= end) {
        int rc = 0;
        if (final) {
            rc = budget_->run(
                [&](uint32_t limit) {
                    return state_->match(pattern_.code_, bytes, view.size(), start_ - base, limit);
                },
                PCRE2_ERROR_MATCHLIMIT);
            if (rc == PCRE2_ERROR_NOMATCH) {
                break;
            }
            if (rc <= 0) {
                return fail();  // a limit was hit, or no memory
            }
        } else if (std::optional<int> settled = callWhileArriving(view, base)) {
            rc = *settled;
        } else {
            return Status::needMore;
        }
        ++settledCalls_;
        const size_t matchStart = base + ovector[0], matchEnd = base + ovector[1];
        const size_t boundary = boundaries_.from(view, base, matchStart);
        if (boundary != matchStart) {
            start_ = boundary;  // it started on a trail byte: none of our matches
            continue;
        }
        if (matchEnd < matchStart ||
            holdsHighByte(view.substr(matchStart - base, matchEnd - matchStart))) {
            return fail();  // cannot happen for an ASCII-only pattern; play safe
        }
        appendGroupOffsets(ovector, rc, groups, base, offsets);
        storedOffsets_ += 2 * static_cast<size_t>(groups);
        if (!global_) {
            break;
        }
        if (storedOffsets_ > search_limits::kMaxOffsets) {
            return fail();
        }
        // An empty match moves the search on by one character.
        if (matchEnd > matchStart) {
            start_ = matchEnd;
        } else if (matchStart < end) {
            start_ = boundaries_.from(view, base, matchStart + 1);
        } else {
            break;
        }
    }
    status_ = Status::done;
    return status_;
}

}  // namespace kivo
