// The character-class part of the pattern translation.
#pragma once

#include <string>

#include "regex/pattern_cursor.h"

namespace kivo {

// Translates one class, the cursor standing just after its '['. Answers false
// for a class a script engine rejects (unterminated, or a range out of order).
// asciiOnly tells whether the class can only match ASCII characters.
bool translateClass(PatternCursor& cur, std::u16string& out, bool& asciiOnly);

}  // namespace kivo
