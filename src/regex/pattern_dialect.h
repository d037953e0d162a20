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
std::optional<std::u16string> toPcrePattern(std::u16string_view pattern, bool multiline);

}  // namespace kivo
