// The matches of a pattern over a GBK text that arrives in pieces and is
// never held whole, for callers that need the groups' texts and not the text:
// a page of many megabytes is searched while it downloads, and only the bytes
// that a later match may still need are kept.
//
// The answers are those of RegexObject::create over the whole text with the
// same pattern and options. A pattern that matches ASCII alone is searched
// piece by piece (ByteSearch); any other pattern keeps the text and is
// searched once it is complete. The one difference: where the search over the
// bytes hits its backtracking limits, RegexObject tries again over UTF-16;
// the stream no longer has the text for that and answers a failed search.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "regex/byte_search.h"
#include "regex/script_pattern.h"
#include "text/text.h"

namespace kivo {

class RegexStream {
  public:
    // The options of RegexObject::create.
    explicit RegexStream(std::string_view pattern, bool caseSensitive = false,
                         bool multiline = true, bool global = true, bool expandQuotes = false);
    ~RegexStream();
    RegexStream(const RegexStream&) = delete;
    RegexStream& operator=(const RegexStream&) = delete;

    // The next piece of the text; nothing from its first NUL byte on counts.
    void append(std::string_view piece);
    // The text is complete. True when the search ran (also when it found
    // nothing); false when the pattern is rejected or the search hit its
    // limits. Pieces appended afterwards are ignored.
    bool finish();

    // Matches found so far; after finish, all of them (none when it failed).
    int matchCount() const { return matches_; }
    // The pattern's capturing groups (0 for a rejected pattern).
    int groupCount() const { return groups_; }
    // The text of group submatchIndex (1 and up) of match matchIndex (from 1),
    // as RegexObject::submatchText answers it. Valid until the next append or
    // finish.
    std::string_view submatchText(int matchIndex, int submatchIndex) const;

    // Bytes of the text held now, for searching on.
    size_t heldBytes() const { return window_.size(); }

  private:
    // Copies the groups of the matches in offsets (as BytePattern::searchAll
    // stores them) out of view, which holds the text from offset base on.
    void keepGroups(const std::vector<int>& offsets, std::string_view view, size_t base);
    // Drops the bytes that no later step of the search reads.
    void trimWindow();
    bool fail();

    ScriptPattern compiled_;
    std::optional<ByteSearch> search_;  // for a pattern that matches ASCII alone
    bool global_;
    int groups_ = 0;
    // The text from offset base_ on: all of it without search_.
    Text window_;
    size_t base_ = 0;
    size_t received_ = 0;  // bytes of the text so far
    bool textEnded_ = false;
    bool searchOver_ = false;  // finished, failed, or no more matches wanted
    bool failed_ = false;
    std::vector<int> found_;  // scratch: offsets of the latest matches
    // The groups of every match found: their texts one after the other, and
    // per match and group where its text starts and ends (-1 when it took no
    // part).
    Text groupTexts_;
    std::vector<int> groupSpans_;
    int matches_ = 0;
};

}  // namespace kivo
