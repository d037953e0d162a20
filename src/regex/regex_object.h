// A small, forgiving regular-expression class over GBK texts.
//
// create() sets the options and the pattern and runs the search over one
// subject; the other calls answer from what it left. Nothing reports an error:
// whatever fails shows as false, 0, -1 or the empty text. Indexes are 1-based;
// positions answered are 0-based byte offsets into the GBK subject.
//
// Patterns are read as a browser's script engine reads them (ECMAScript, no
// Unicode flag): \d, \w and \s are ASCII classes, '.' and multi-line ^ and $
// know LF, CR, U+2028 and U+2029 as line ends, a back-reference to a group
// that took no part matches the empty text, and an empty match moves the next
// search on by one character. Matching runs over characters, never inside a
// two-byte character.
#pragma once

#include <concepts>
#include <memory>
#include <string_view>

#include "text/text.h"

namespace kivo {

class RegexObject {
  public:
    RegexObject();
    ~RegexObject();
    // A copy shares the compiled pattern and the matches and copies the subject.
    RegexObject(const RegexObject& other);
    RegexObject& operator=(const RegexObject& other);

    // True when the search ran (also when it found nothing); false when the
    // pattern is rejected or the search hit its backtracking limits. With
    // expandQuotes every "#引号" of the pattern becomes a double quote.
    bool create(std::string_view pattern, std::string_view subject, bool caseSensitive = false,
                bool multiline = true, bool global = true, bool expandQuotes = false);
    // As above, taking over the storage of a subject handed over with
    // std::move instead of copying it: a page runs to many megabytes.
    template <class Owned>
        requires std::same_as<Owned, Text>
    bool create(std::string_view pattern, Owned&& subject, bool caseSensitive = false,
                bool multiline = true, bool global = true, bool expandQuotes = false) {
        return createTaking(pattern, std::move(subject), caseSensitive, multiline, global,
                            expandQuotes);
    }

    // The pattern written by the latest create (after quote expansion).
    Text getPattern() const;
    // The subject with the first match (all matches with global) replaced;
    // $1..$99, $&, $`, $', $$ and $<name> expand as in script engines. The
    // empty text when the latest create failed. Reached by tests, fuzzers and
    // benchmarks only.
    Text replace(std::string_view replacement) const;

    int matchCount() const;
    // Text of match matchIndex; position receives its byte offset, -1 when
    // there is no such match.
    Text matchText(int matchIndex, int* position = nullptr) const;
    // Text of group submatchIndex of match matchIndex; the empty text (and
    // position -1) when there is no such group or it took no part.
    Text submatchText(int matchIndex, int submatchIndex, int* position = nullptr) const;
    // Number of capturing groups of the first match; 0 without a match.
    int submatchCount() const;

  private:
    struct Engine;
    struct Matches;
    bool createTaking(std::string_view pattern, Text&& subject, bool caseSensitive, bool multiline,
                      bool global, bool expandQuotes);
    // create's work; takeSubject() answers the subject cut at its first NUL.
    template <class TakeSubject>
    bool search(std::string_view pattern, TakeSubject&& takeSubject, bool caseSensitive,
                bool multiline, bool global, bool expandQuotes);
    // Text and position of group `group` (0: the whole match) of a match.
    Text groupText(int matchIndex, int group, int* position) const;

    // Both are immutable once made, so copies share them freely.
    std::shared_ptr<const Engine> engine_;
    std::shared_ptr<const Matches> matches_;
    // The GBK subject: match texts and positions are cut from it directly.
    Text subject_;
};

}  // namespace kivo
