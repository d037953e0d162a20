#include "regex/regex_stream.h"

#include <climits>
#include <stdexcept>

namespace kivo {

RegexStream::RegexStream(std::string_view pattern, bool caseSensitive, bool multiline, bool global,
                         bool expandQuotes)
    : global_(global) {
    try {
        compiled_ = compileScriptPattern(patternAsWritten(pattern, expandQuotes), !caseSensitive,
                                         multiline, true);
    } catch (...) {  // out of memory: as a rejected pattern
        compiled_ = {};
    }
    if (!compiled_.wide) {
        searchOver_ = true;
        failed_ = true;
        return;
    }
    groups_ = compiled_.wide->captureCount();
    if (compiled_.ascii) {
        search_.emplace(*compiled_.ascii, global_);
    }
}

RegexStream::~RegexStream() = default;

void RegexStream::append(std::string_view piece) {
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
            fail();
        } else if (status == ByteSearch::Status::done) {
            searchOver_ = true;  // the one match wanted is found
            Text().swap(window_);
        } else {
            trimWindow();
        }
    } catch (...) {  // out of memory, or too much to keep: a failed search
        fail();
    }
}

bool RegexStream::finish() {
    if (searchOver_) {
        return !failed_;
    }
    searchOver_ = true;
    try {
        if (search_) {
            if (search_->run(window_, base_, true, received_, found_) != ByteSearch::Status::done) {
                return fail();
            }
            keepGroups(found_, window_, base_);
        } else {
            std::optional<MatchTable> table = searchGbk(compiled_, window_, global_);
            if (!table) {
                return fail();
            }
            keepGroups(table->offsets, window_, 0);
        }
    } catch (...) {  // out of memory, or too much to keep: a failed search
        return fail();
    }
    Text().swap(window_);
    return true;
}

std::string_view RegexStream::submatchText(int matchIndex, int submatchIndex) const {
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

void RegexStream::keepGroups(const std::vector<int>& offsets, std::string_view view, size_t base) {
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

void RegexStream::trimWindow() {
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

bool RegexStream::fail() {
    searchOver_ = true;
    failed_ = true;
    matches_ = 0;
    Text().swap(window_);
    Text().swap(groupTexts_);
    std::vector<int>().swap(groupSpans_);
    return false;
}

}  // namespace kivo
