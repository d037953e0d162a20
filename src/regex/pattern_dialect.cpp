#include "regex/pattern_dialect.h"

#include <vector>

#include "regex/pattern_class.h"
#include "regex/pattern_cursor.h"
#include "regex/pattern_escape.h"

namespace kivo {
namespace {

// The script line terminators: LF, CR, LINE SEPARATOR, PARAGRAPH SEPARATOR.
// PCRE2 has no newline convention with exactly these (its CRLF would hide the
// line boundary between CR and LF), so '.', '^' and '$' test for them directly.
constexpr std::string_view kDot = "[^\\n\\r\\x{2028}\\x{2029}]";
constexpr std::string_view kLineStart = "(?<![^\\n\\r\\x{2028}\\x{2029}])";
constexpr std::string_view kLineEnd = "(?![^\\n\\r\\x{2028}\\x{2029}])";

struct GroupCensus {
    int capturing = 0;
    bool named = false;
};

// Capturing groups are counted over the whole pattern first: whether \N is a
// back-reference depends on groups that may come after it.
GroupCensus countGroups(std::u16string_view p) {
    GroupCensus census;
    bool inClass = false;
    for (size_t i = 0; i < p.size(); ++i) {
        const char16_t c = p[i];
        if (c == u'\\') {
            ++i;
        } else if (inClass) {
            inClass = c != u']';
        } else if (c == u'[') {
            inClass = true;
        } else if (c == u'(' && i + 1 < p.size() && p[i + 1] != u'?') {
            ++census.capturing;
        } else if (c == u'(' && i + 3 < p.size() && p[i + 1] == u'?' && p[i + 2] == u'<' &&
                   p[i + 3] != u'=' && p[i + 3] != u'!') {
            ++census.capturing;
            census.named = true;
        }
    }
    return census;
}

// The 8-bit form of a translation that can only match ASCII characters: the
// same text, less the separators that GBK lacks in the line start and end
// tests (anywhere else a non-ASCII code point would have made the pattern
// one that matches non-ASCII characters). nullopt should anything non-ASCII
// be left.
std::optional<std::string> asciiForm(std::u16string_view wide) {
    constexpr std::u16string_view kSeparators = u"\\x{2028}\\x{2029}";
    std::string ascii;
    ascii.reserve(wide.size());
    for (size_t i = 0; i < wide.size();) {
        if (wide.substr(i, kSeparators.size()) == kSeparators) {
            i += kSeparators.size();
            continue;
        }
        if (wide[i] >= 0x80) {
            return std::nullopt;
        }
        ascii.push_back(static_cast<char>(wide[i++]));
    }
    return ascii;
}

class Translator {
  public:
    Translator(std::u16string_view pattern, bool multiline)
        : cur_{pattern}, multiline_(multiline), census_(countGroups(pattern)) {}

    std::optional<PcrePatterns> run() {
        while (!cur_.atEnd()) {
            if (!step()) {
                return std::nullopt;
            }
        }
        if (!groups_.empty()) {
            return std::nullopt;
        }
        PcrePatterns patterns{std::move(out_), std::nullopt};
        if (asciiOnly_) {
            patterns.ascii = asciiForm(patterns.wide);
        }
        return patterns;
    }

  private:
    // What the last item written can take: a quantifier only follows an atom.
    enum class Last { kNothing, kAtom, kAssertion, kQuantifier };
    enum class Group { kPlain, kLookahead, kLookbehind };

    bool step() {
        const char16_t c = cur_.take();
        switch (c) {
            case u'\\':
                return escape();
            case u'.':
                appendAscii(out_, kDot);
                asciiOnly_ = false;
                last_ = Last::kAtom;
                return true;
            case u'^':
            case u'$':
                if (multiline_) {
                    appendAscii(out_, c == u'^' ? kLineStart : kLineEnd);
                } else {
                    out_.push_back(c);
                }
                last_ = Last::kAssertion;
                return true;
            case u'(':
                return openGroup();
            case u')':
                return closeGroup();
            case u'|':
                out_.push_back(c);
                last_ = Last::kNothing;
                return true;
            case u'*':
            case u'+':
            case u'?':
                return quantifier(1);
            case u'{':
                if (size_t n = braceQuantifierLength(); n > 0) {
                    return quantifier(n);
                }
                return literal(c);
            case u'}':
            case u']':
                return literal(c);
            case u'[': {
                last_ = Last::kAtom;
                bool asciiClass = false;
                const bool valid = translateClass(cur_, out_, asciiClass);
                asciiOnly_ = asciiOnly_ && asciiClass;
                return valid;
            }
            default:
                out_.push_back(c);
                asciiOnly_ = asciiOnly_ && c < 0x80;
                last_ = Last::kAtom;
                return true;
        }
    }

    bool literal(char32_t c) {
        asciiOnly_ = asciiOnly_ && c < 0x80;
        if (isSurrogate(c)) {
            appendAscii(out_, "[]");  // the subject holds none
        } else {
            appendCodePoint(out_, c);
        }
        last_ = Last::kAtom;
        return true;
    }

    // The units of a valid {n}, {n,} or {n,m} starting one unit before the
    // cursor (at the '{'); 0 when the brace is a literal one.
    size_t braceQuantifierLength() const {
        size_t i = cur_.pos;
        auto digits = [&] {
            size_t from = i;
            while (i < cur_.text.size() && isAsciiDigit(cur_.text[i])) {
                ++i;
            }
            return i > from;
        };
        if (!digits()) {
            return 0;
        }
        if (i < cur_.text.size() && cur_.text[i] == u',') {
            ++i;
            digits();
        }
        if (i >= cur_.text.size() || cur_.text[i] != u'}') {
            return 0;
        }
        return i + 1 - (cur_.pos - 1);
    }

    // A quantifier of `length` units whose first unit was just taken. One
    // quantifier cannot follow another: PCRE2 would read "a*+" as possessive.
    bool quantifier(size_t length) {
        if (last_ != Last::kAtom) {
            return false;
        }
        out_.append(cur_.text.substr(cur_.pos - 1, length));
        cur_.pos += length - 1;
        if (cur_.peek() == u'?') {
            out_.push_back(cur_.take());
        }
        last_ = Last::kQuantifier;
        return true;
    }

    bool openGroup() {
        if (cur_.peek() == u'*') {
            return false;  // PCRE2 verbs and start-of-pattern options
        }
        Group kind = Group::kPlain;
        size_t opener = 1;
        if (cur_.peek() == u'?') {
            const char16_t a = cur_.peek(1), b = cur_.peek(2);
            if (a == u':') {
                opener = 3;
            } else if (a == u'=' || a == u'!') {
                kind = Group::kLookahead;
                opener = 3;
            } else if (a == u'<' && (b == u'=' || b == u'!')) {
                kind = Group::kLookbehind;
                opener = 4;
            } else if (a == u'<') {
                size_t close = cur_.text.find(u'>', cur_.pos);
                if (close == std::u16string_view::npos) {
                    return false;
                }
                opener = close + 2 - cur_.pos;  // "(?<name>"
                for (char16_t n : cur_.text.substr(cur_.pos, opener)) {
                    asciiOnly_ = asciiOnly_ && n < 0x80;
                }
            } else {
                return false;  // no inline options or other PCRE2 groups
            }
        }
        out_.append(cur_.text.substr(cur_.pos - 1, opener));
        cur_.pos += opener - 1;
        groups_.push_back(kind);
        asciiOnly_ = asciiOnly_ && kind != Group::kLookbehind;
        last_ = Last::kNothing;
        return true;
    }

    bool closeGroup() {
        if (groups_.empty()) {
            return false;
        }
        // Script engines let a look-ahead be quantified but not a look-behind.
        last_ = groups_.back() == Group::kLookbehind ? Last::kAssertion : Last::kAtom;
        groups_.pop_back();
        out_.push_back(u')');
        return true;
    }

    bool escape() {
        if (cur_.atEnd()) {
            return false;
        }
        const char16_t c = cur_.peek();
        const bool boundary = c == u'b' || c == u'B';
        if (boundary || isClassEscapeLetter(c)) {
            out_.push_back(u'\\');
            out_.push_back(cur_.take());
            last_ = boundary ? Last::kAssertion : Last::kAtom;
            // Upper case: classes with non-ASCII members; \b and \B look back.
            asciiOnly_ = asciiOnly_ && c != u'b' && (c < u'A' || c > u'Z');
            return true;
        }
        if (c == u'k') {
            return namedBackReference();
        }
        if (c >= u'1' && c <= u'9' && backReference()) {
            return true;
        }
        return literal(readCharacterEscape(cur_, false));
    }

    // \N with N no larger than the number of groups; otherwise the digits are
    // an octal or identity escape and nothing is consumed here.
    bool backReference() {
        size_t i = cur_.pos;
        long number = 0;
        while (i < cur_.text.size() && isAsciiDigit(cur_.text[i]) && number <= census_.capturing) {
            number = number * 10 + (cur_.text[i++] - u'0');
        }
        if (number > census_.capturing || (i < cur_.text.size() && isAsciiDigit(cur_.text[i]))) {
            return false;
        }
        cur_.pos = i;
        appendAscii(out_, "\\g{" + std::to_string(number) + "}");
        last_ = Last::kAtom;
        return true;
    }

    // \k is a named back-reference only in a pattern with named groups.
    bool namedBackReference() {
        if (!census_.named) {
            return literal(cur_.take());
        }
        size_t close = cur_.text.find(u'>', cur_.pos);
        if (cur_.peek(1) != u'<' || close == std::u16string_view::npos) {
            return false;
        }
        out_.push_back(u'\\');
        out_.append(cur_.text.substr(cur_.pos, close + 1 - cur_.pos));
        for (char16_t n : cur_.text.substr(cur_.pos, close + 1 - cur_.pos)) {
            asciiOnly_ = asciiOnly_ && n < 0x80;
        }
        cur_.pos = close + 1;
        last_ = Last::kAtom;
        return true;
    }

    PatternCursor cur_;
    bool multiline_;
    GroupCensus census_;
    std::u16string out_;
    std::vector<Group> groups_;
    Last last_ = Last::kNothing;
    bool asciiOnly_ = true;  // no item written so far can match a non-ASCII character
};

}  // namespace

std::optional<std::u16string> toPcrePattern(std::u16string_view pattern, bool multiline) {
    std::optional<PcrePatterns> patterns = Translator(pattern, multiline).run();
    return patterns ? std::optional(std::move(patterns->wide)) : std::nullopt;
}

std::optional<PcrePatterns> translatePattern(std::u16string_view pattern, bool multiline) {
    return Translator(pattern, multiline).run();
}

}  // namespace kivo
