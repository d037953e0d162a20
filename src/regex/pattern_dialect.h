// Translation of script-language (ECMAScript, non-Unicode mode) patterns into
// PCRE2 syntax, so that the engine reads every pattern the way a browser's
// script engine would.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The PCRE2 form of pattern; nullopt for a pattern a script engine rejects
// (or one whose meaning PCRE2 cannot express). The result is meant to be
// compiled with PCRE2_UTF, PCRE2_ALLOW_EMPTY_CLASS, PCRE2_MATCH_UNSET_BACKREF
// and PCRE2_DOLLAR_ENDONLY, without PCRE2_MULTILINE: with multiline set, ^ and
// $ are rewritten to test for the script line terminators themselves.
// Reached by benchmarks only; the library itself calls translatePattern.
std::optional<std::u16string> toPcrePattern(std::u16string_view pattern, bool multiline);

struct PcrePatterns {
    std::u16string wide;  // as toPcrePattern answers
    // The same pattern for PCRE2's 8-bit library without UTF, present when it
    // can only ever match ASCII characters: made of ASCII literals, classes
    // of ASCII characters, \d, \w, \s, ^, $, groups, look-aheads,
    // back-references and quantifiers; no '.', no negated class, no \D, \W or
    // \S, no non-ASCII character, no \b, \B or look-behind (they look at the
    // character before, which may be a pair whose trail byte reads as ASCII).
    // Only GBK subjects are meant: GBK has no character that folds onto an
    // ASCII letter and no U+2028 or U+2029, which this form leaves out of ^
    // and $.
    std::optional<std::string> ascii;
};

// Both forms of pattern; nullopt as for toPcrePattern.
std::optional<PcrePatterns> translatePattern(std::u16string_view pattern, bool multiline);

}  // namespace kivo
