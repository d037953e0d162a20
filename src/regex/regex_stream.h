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

#include <cstddef>
#include <memory>
#include <string_view>

#include "text/outcome.h"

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
    // The text is complete. Succeeds when the search ran (also when it found
    // nothing); fails, saying why, when the pattern is rejected, the search
    // hit its limits or memory ran out. Pieces appended afterwards are
    // ignored.
    Outcome<> finish();

    // Matches found so far; after finish, all of them (none when it failed).
    int matchCount() const;
    // The pattern's capturing groups (0 for a rejected pattern).
    int groupCount() const;
    // The text of group submatchIndex (1 and up) of match matchIndex (from 1),
    // as RegexObject::submatchText answers it. Valid until the next append or
    // finish.
    std::string_view submatchText(int matchIndex, int submatchIndex) const;

    // Bytes of the text held now, for searching on.
    size_t heldBytes() const;

  private:
    // The search and what it keeps; PCRE2 stays inside the library.
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kivo
