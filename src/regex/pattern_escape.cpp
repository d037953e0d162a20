#include "regex/pattern_escape.h"

#include <cstdio>

namespace kivo {
namespace {

// n hex digits at the cursor, or -1 (and nothing consumed) when fewer stand there.
long readHex(PatternCursor& cur, int n) {
    long value = 0;
    for (int i = 0; i < n; ++i) {
        int digit = asciiHexValue(cur.peek(i));
        if (digit < 0) {
            return -1;
        }
        value = value * 16 + digit;
    }
    // The cursor moves only once all n digits have been read, so for "\x4g" the answer is 'x' and
    // "4g" is read next as literal text.
    cur.pos += n;
    return value;
}

bool isOctalDigit(char16_t c) {
    return c >= u'0' && c <= u'7';
}

// A legacy octal escape: up to three digits starting 0-3, up to two starting 4-7.
char32_t readLegacyOctal(PatternCursor& cur) {
    // For "\377", three digits give 255. For "\400", only "40" is read, giving 32, and the last 0
    // is left for the next read, so the value never passes 255.
    const int maxDigits = cur.peek() <= u'3' ? 3 : 2;
    char32_t value = 0;
    for (int i = 0; i < maxDigits && isOctalDigit(cur.peek()); ++i) {
        value = value * 8 + (cur.take() - u'0');
    }
    return value;
}

}  // namespace

void appendCodePoint(std::u16string& out, char32_t c) {
    char buf[16];
    // Even the largest char32_t, written as "\x{FFFFFFFF}" (12 characters plus the NUL), fits in
    // buf.
    int n = std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
    appendAscii(out, std::string_view(buf, static_cast<size_t>(n)));
}

void appendAscii(std::u16string& out, std::string_view ascii) {
    for (char c : ascii) {
        // Going through unsigned char keeps a byte above 0x7F from sign-extending.
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
}

char32_t readCharacterEscape(PatternCursor& cur, bool inClass) {
    const char16_t c = cur.peek();
    switch (c) {
        case u'f':
            ++cur.pos;
            return 0x0C;
        case u'n':
            ++cur.pos;
            return 0x0A;
        case u'r':
            ++cur.pos;
            return 0x0D;
        case u't':
            ++cur.pos;
            return 0x09;
        case u'v':
            ++cur.pos;
            return 0x0B;
        case u'c': {
            // Inside a class the script grammar also takes digits and '_'.
            const char16_t letter = cur.peek(1);
            if (isAsciiAlpha(letter) || (inClass && (isAsciiDigit(letter) || letter == u'_'))) {
                cur.pos += 2;
                // Upper and lower case give the same code: 'J' (74) and 'j' (106) both give 10.
                // Inside a class, '1' (49) gives 17.
                return letter % 32;
            }
            return u'\\';
        }
        case u'x': {
            ++cur.pos;
            long value = readHex(cur, 2);
            return value < 0 ? u'x' : static_cast<char32_t>(value);
        }
        case u'u': {
            ++cur.pos;
            long value = readHex(cur, 4);
            return value < 0 ? u'u' : static_cast<char32_t>(value);
        }
        default:
            if (isOctalDigit(c)) {
                return readLegacyOctal(cur);
            }
            ++cur.pos;  // identity escape, 8 and 9 included
            return c;
    }
}

}  // namespace kivo
