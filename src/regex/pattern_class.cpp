#include "regex/pattern_class.h"

#include <vector>

#include "regex/pattern_escape.h"

namespace kivo {
namespace {

// One member of a class: a range of code units (first == last for a single
// one), or a class escape such as \d kept by its letter.
struct ClassMember {
    char32_t first = 0;
    char32_t last = 0;
    char16_t escape = 0;
};

ClassMember readClassAtom(PatternCursor& cur) {
    char16_t c = cur.take();
    if (c != u'\\' || cur.atEnd()) {
        return {c, c, 0};
    }
    c = cur.peek();
    if (isClassEscapeLetter(c)) {
        ++cur.pos;
        return {0, 0, c};
    }
    if (c == u'b' || c == u'-') {
        ++cur.pos;
        char32_t value = c == u'b' ? 0x08 : u'-';
        return {value, value, 0};
    }
    // Back-references do not exist inside a class: \1 is octal there.
    char32_t value = readCharacterEscape(cur, /*inClass=*/true);
    return {value, value, 0};
}

// The subject never holds surrogates (it comes from GBK), and PCRE2 refuses
// them in UTF mode, so they are left out of every range.
void appendMember(std::u16string& out, const ClassMember& m) {
    if (m.escape != 0) {
        out.push_back(u'\\');
        out.push_back(m.escape);
        return;
    }
    auto appendRange = [&out](char32_t first, char32_t last) {
        appendCodePoint(out, first);
        if (last != first) {
            out.push_back(u'-');
            appendCodePoint(out, last);
        }
    };
    if (m.first < 0xD800) {
        appendRange(m.first, m.last < 0xD800 ? m.last : 0xD7FF);
    }
    if (m.last > 0xDFFF) {
        appendRange(m.first > 0xDFFF ? m.first : 0xE000, m.last);
    }
}

}  // namespace

bool translateClass(PatternCursor& cur, std::u16string& out, bool& asciiOnly) {
    out.push_back(u'[');
    const bool negated = cur.peek() == u'^';
    if (negated) {
        out.push_back(u'^');
        ++cur.pos;
    }
    std::vector<ClassMember> members;
    // The first ']' always closes, so "[]" matches nothing and "[^]" anything
    // (PCRE2_ALLOW_EMPTY_CLASS reads them the same way).
    while (!cur.atEnd() && cur.peek() != u']') {
        ClassMember atom = readClassAtom(cur);
        if (cur.peek() != u'-' || cur.pos + 1 >= cur.text.size() || cur.peek(1) == u']') {
            members.push_back(atom);
            continue;
        }
        ++cur.pos;  // the '-'
        ClassMember to = readClassAtom(cur);
        if (atom.escape != 0 || to.escape != 0) {
            // "[\d-z]": a class escape cannot bound a range, the '-' is literal.
            members.insert(members.end(), {atom, {u'-', u'-', 0}, to});
        } else if (atom.first > to.first) {
            return false;
        } else {
            members.push_back({atom.first, to.first, 0});
        }
    }
    if (cur.atEnd()) {
        return false;
    }
    ++cur.pos;  // the ']'
    asciiOnly = !negated;
    for (const ClassMember& m : members) {
        appendMember(out, m);
        // \D, \W and \S (upper case) take non-ASCII characters too.
        asciiOnly = asciiOnly && (m.escape == 0 ? m.last < 0x80 : m.escape >= u'a');
    }
    out.push_back(u']');
    return true;
}

}  // namespace kivo
