// Character escapes of the script grammar, and how the pattern translation
// writes characters into PCRE2 syntax.
#pragma once

#include <string>
#include <string_view>

#include "regex/pattern_cursor.h"

namespace kivo {

// Appends c as \x{...}: unambiguous in every PCRE2 context, whatever c is.
void appendCodePoint(std::u16string& out, char32_t c);
void appendAscii(std::u16string& out, std::string_view ascii);

// True for the letters of the class escapes \d \D \w \W \s \S.
constexpr bool isClassEscapeLetter(char16_t c) {
    return c == u'd' || c == u'D' || c == u'w' || c == u'W' || c == u's' || c == u'S';
}

// Reads, after a backslash, one CharacterEscape of the script grammar
// (control escapes, \cX, \xHH, \uHHHH, legacy octal, identity escapes) and
// answers the code unit it stands for. A \c not followed by a control letter
// stands for the backslash itself and leaves the c to be read next.
char32_t readCharacterEscape(PatternCursor& cur, bool inClass);

}  // namespace kivo
