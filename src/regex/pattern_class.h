// The character-class part of the pattern translation.
#pragma once

#include <string>

#include "regex/pattern_cursor.h"

namespace kivo {

// Translates one class, the cursor standing just after its '['. Answers false
// for a class a script engine rejects (unterminated, or a range out of order).
bool translateClass(PatternCursor& cur, std::u16string& out);

}  // namespace kivo
