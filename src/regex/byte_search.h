// One left-to-right search of a BytePattern over GBK bytes, which can run
// while its subject is still arriving.
//
// Each run() takes what has arrived so far. A run that is not told the
// subject is complete settles only what no later byte can change: PCRE2's
// hard partial matching reports a match that more bytes could extend or
// complete as partial, and the search waits there for the next run. Such runs
// allow each call only the first attempt of the step budget; a call that
// needs more stops them, and the final run goes on from there under the
// budget of the whole subject, charged with what the earlier calls took. So
// the matches, and where the limits stop a search, are those of one search
// over the whole subject.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "regex/byte_pattern.h"
#include "regex/search_limits.h"

namespace kivo {

template <int Width>
class SearchState;

// Answers whether byte offsets are character boundaries, for offsets that
// never decrease from one question to the next; each byte is walked over at
// most twice in all. The bytes come with each question, as a view that holds
// the subject from some offset on, so the subject may arrive meanwhile.
class ByteBoundaries {
  public:
    // The first boundary at or after `at`. view holds the subject's bytes
    // from offset base on: from known() up to `at`, and the byte at `at` too
    // unless the subject ends there.
    size_t from(std::string_view view, size_t base, size_t at);
    // A boundary that every later question lies at or after.
    size_t known() const { return known_; }

  private:
    size_t known_ = 0;
};

class ByteSearch {
  public:
    enum class Status {
        done,      // every match is found
        needMore,  // all that can be settled before more of the subject arrives is
        failed,    // a limit was hit, PCRE2 failed, or a match broke the ASCII-only promise
    };

    ByteSearch(const BytePattern& pattern, bool global);
    ~ByteSearch();
    ByteSearch(const ByteSearch&) = delete;
    ByteSearch& operator=(const ByteSearch&) = delete;

    // Searches on over view, the subject's bytes from offset `base` on, and
    // appends each match settled as BytePattern::searchAll does (offsets
    // counted from the subject's start). final: the subject ends where view
    // ends, and subjectBytes is its length. view must start at or before
    // keepFrom().
    Status run(std::string_view view, size_t base, bool final, size_t subjectBytes,
               std::vector<int>& offsets);

    // The earliest byte a later run may read: lookbehinds read back from
    // where the search goes on.
    size_t keepFrom() const;

  private:
    Status fail();
    // The first attempt of a call while more is to come; nullopt when the
    // search has to wait for more (or for the final run) instead.
    std::optional<int> callWhileArriving(std::string_view view, size_t base);

    const BytePattern& pattern_;
    bool global_;
    std::unique_ptr<SearchState<8>> state_;  // PCRE2 stays out of this header
    ByteBoundaries boundaries_;
    std::optional<search_limits::Budget> budget_;  // made by the final run
    size_t start_ = 0;                             // where the next call starts
    size_t settledCalls_ = 0;                      // calls whose answers were kept
    size_t storedOffsets_ = 0;                     // offsets appended in all runs
    bool waitForWhole_ = false;                    // a call needed more than its first attempt
    Status status_ = Status::needMore;
};

}  // namespace kivo
