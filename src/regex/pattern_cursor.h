// A read position in a UTF-16 pattern, shared by the pieces of the pattern
// translation, and the character classes they test.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/ascii.h"

namespace kivo {

struct PatternCursor {
    std::u16string_view text;
    size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    // The unit `ahead` places past the current one; 0 past the end (a NUL
    // never reaches the translation, the pattern is cut at the first one).
    char16_t peek(size_t ahead = 0) const {
        return pos + ahead < text.size() ? text[pos + ahead] : u'\0';
    }
    char16_t take() { return text[pos++]; }
};

inline bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

}  // namespace kivo
