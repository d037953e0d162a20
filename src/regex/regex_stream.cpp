#include "regex/regex_stream.h"

#include <climits>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "regex/byte_search.h"
#include "regex/script_pattern.h"
#include "text/text.h"

namespace kivo {
namespace {

// Why a search failed; literals, so that a failure in a catch block copies nothing.
constexpr const char* patternRejected = "the pattern was rejected";
constexpr const char* limitsHit = "the page needs more backtracking than allowed";
constexpr const char* patternTooLong = "the pattern is too long";
constexpr const char* outOfMemory = "out of memory";
constexpr const char* tooMuchToKeep = "the texts of the matches' groups pass 2 GiB";

}  // namespace

struct RegexStream::State {
    State(std::string_view pattern, bool caseSensitive, bool multiline, bool global,
          bool expandQuotes);
    void append(std::string_view piece);
    Outcome<> finish();
    std::string_view submatchText(int matchIndex, int submatchIndex) const;
    // Copies the groups of the matches in offsets (as BytePattern::searchAll
    // stores them) out of view, which holds the text from offset base on.
    void keepGroups(const std::vector<int>& offsets, std::string_view view, size_t base);
    // Drops the bytes that no later step of the search reads.
    void trimWindow();
    // Ends the search as failed, for reason.
    void fail(const char* reason);

    ScriptPattern compiled_;
    std::optional<ByteSearch> search_;  // for a pattern that matches ASCII alone
    bool global_;
    int groups_ = 0;
    // The text from offset base_ on: all of it without search_.
    Text window_;
    size_t base_ = 0;
    size_t received_ = 0;  // bytes of the text so far
    bool textEnded_ = false;
    bool searchOver_ = false;        // finished, failed, or no more matches wanted
    const char* failure_ = nullptr;  // why the search failed; null while it has not
    std::vector<int> found_;         // scratch: offsets of the latest matches
    // The groups of every match found: their texts one after the other, and
    // per match and group where its text starts and ends (-1 when it took no
    // part).
    Text groupTexts_;
    std::vector<int> groupSpans_;
    int matches_ = 0;
};

RegexStream::RegexStream(std::string_view pattern, bool caseSensitive, bool multiline, bool global,
                         bool expandQuotes)
    : state_(std::make_unique<State>(pattern, caseSensitive, multiline, global, expandQuotes)) {}

RegexStream::~RegexStream() = default;

void RegexStream::append(std::string_view piece) {
    state_->append(piece);
}

Outcome<> RegexStream::finish() {
    return state_->finish();
}

int RegexStream::matchCount() const {
    return state_->matches_;
}

int RegexStream::groupCount() const {
    return state_->groups_;
}

std::string_view RegexStream::submatchText(int matchIndex, int submatchIndex) const {
    return state_->submatchText(matchIndex, submatchIndex);
}

size_t RegexStream::heldBytes() const {
    return state_->window_.size();
}

RegexStream::State::State(std::string_view pattern, bool caseSensitive, bool multiline, bool global,
                          bool expandQuotes)
    : global_(global) {
    try {
        compiled_ = compileScriptPattern(
            patternAsWritten(pattern, expandQuotes),
            {.ignoreCase = !caseSensitive, .multiline = multiline, .inPieces = true});
    } catch (const std::bad_alloc&) {
        fail(outOfMemory);
        return;
    } catch (const std::length_error&) {
        fail(patternTooLong);
        return;
    }
    if (!compiled_.wide) {
        fail(patternRejected);
        return;
    }
    groups_ = compiled_.wide->captureCount();
    if (compiled_.ascii) {
        search_.emplace(*compiled_.ascii, global_);
    }
}

void RegexStream::State::append(std::string_view piece) {
    if (searchOver_ || textEnded_) {
        return;
    }
    if (const size_t zero = piece.find('\0'); zero != std::string_view::npos) {
        piece = piece.substr(0, zero);
        textEnded_ = true;
    }
    try {
        window_.append(piece);
        received_ += piece.size();
        if (!search_) {
            return;  // searched whole by finish
        }
        const ByteSearch::Status status = search_->run(window_, base_, false, 0, found_);
        keepGroups(found_, window_, base_);
        if (status == ByteSearch::Status::failed) {
            fail(limitsHit);
        } else if (status == ByteSearch::Status::done) {
            searchOver_ = true;  // the one match wanted is found
            Text().swap(window_);
        } else {
            trimWindow();
        }
    } catch (const std::bad_alloc&) {
        fail(outOfMemory);
    } catch (const std::length_error&) {
        fail(tooMuchToKeep);
    }
}

Outcome<> RegexStream::State::finish() {
    if (searchOver_) {
        return failure_ ? Outcome<>(Failure{failure_}) : Done{};
    }
    searchOver_ = true;
    try {
        if (search_) {
            if (search_->run(window_, base_, true, received_, found_) != ByteSearch::Status::done) {
                fail(limitsHit);
                return Failure{limitsHit};
            }
            keepGroups(found_, window_, base_);
        } else {
            std::optional<MatchTable> table = searchGbk(compiled_, window_, global_);
            if (!table) {
                fail(limitsHit);
                return Failure{limitsHit};
            }
            keepGroups(table->offsets, window_, 0);
        }
    } catch (const std::bad_alloc&) {
        fail(outOfMemory);
    } catch (const std::length_error&) {
        fail(tooMuchToKeep);
    }
    if (failure_) {
        return Failure{failure_};
    }
    Text().swap(window_);
    return Done{};
}

std::string_view RegexStream::State::submatchText(int matchIndex, int submatchIndex) const {
    if (matchIndex < 1 || matchIndex > matches_ || submatchIndex < 1 || submatchIndex > groups_) {
        return {};
    }
    const size_t at =
        (static_cast<size_t>(matchIndex - 1) * groups_ + static_cast<size_t>(submatchIndex - 1)) *
        2;
    const int start = groupSpans_[at];
    if (start < 0) {
        return {};
    }
    return std::string_view(groupTexts_)
        .substr(static_cast<size_t>(start), static_cast<size_t>(groupSpans_[at + 1] - start));
}

void RegexStream::State::keepGroups(const std::vector<int>& offsets, std::string_view view,
                                    size_t base) {
    const size_t perMatch = 2 * static_cast<size_t>(groups_ + 1);
    for (size_t m = 0; m + perMatch <= offsets.size(); m += perMatch) {
        // Group 0, the whole match, is not asked for.
        for (size_t g = 2; g < perMatch; g += 2) {
            const int start = offsets[m + g];
            if (start < 0) {
                groupSpans_.insert(groupSpans_.end(), {-1, -1});
                continue;
            }
            const size_t length = static_cast<size_t>(offsets[m + g + 1] - start);
            if (length > static_cast<size_t>(INT_MAX) - groupTexts_.size()) {
                // Nested groups can repeat a text many times over; spans are
                // 32-bit, as the offsets of a search are.
                throw std::length_error("group texts beyond 2 GiB");
            }
            const int kept = static_cast<int>(groupTexts_.size());
            groupTexts_.append(view.substr(static_cast<size_t>(start) - base, length));
            groupSpans_.insert(groupSpans_.end(), {kept, kept + static_cast<int>(length)});
        }
        ++matches_;
    }
    found_.clear();
}

void RegexStream::State::trimWindow() {
    const size_t keep = search_->keepFrom();
    if (keep <= base_) {
        return;
    }
    const size_t drop = keep - base_;
    // Dropping at least half of what is held keeps the copying linear.
    if (drop * 2 >= window_.size()) {
        window_.erase(0, drop);
        base_ += drop;
    }
}

void RegexStream::State::fail(const char* reason) {
    searchOver_ = true;
    failure_ = reason;
    matches_ = 0;
    Text().swap(window_);
    Text().swap(groupTexts_);
    std::vector<int>().swap(groupSpans_);
}

}  // namespace kivo
