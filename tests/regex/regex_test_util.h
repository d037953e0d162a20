// Helpers shared by the RegexObject tests: rows are written in UTF-8 and
// converted to GBK, and an object's matches are rendered as one string.
#pragma once

#include <string>
#include <string_view>

#include "regex/regex_object.h"
#include "text/codepage.h"

namespace kivo::test {

inline Text gbk(std::string_view utf8) {
    return utf8ToGbk(utf8);
}

// The options of create() by name; the defaults are those of create().
struct Flags {
    bool caseSensitive = false;
    bool multiline = true;
    bool global = true;
    bool expandQuotes = false;
};

inline bool createWith(RegexObject& re, std::string_view pattern, std::string_view subject,
                       const Flags& f) {
    return re.create(pattern, subject, f.caseSensitive, f.multiline, f.global, f.expandQuotes);
}

// "text@position" for every match, each followed by its groups in brackets
// ("-" for a group that took no part), texts in UTF-8; e.g. "ab@3[b@4,-]".
inline std::string renderMatches(const RegexObject& re) {
    std::string out;
    for (int i = 1; i <= re.matchCount(); ++i) {
        int pos = -2;
        Text text = re.matchText(i, &pos);
        out += (i > 1 ? " " : "") + gbkToUtf8(text) + "@" + std::to_string(pos);
        if (re.submatchCount() == 0) {
            continue;
        }
        out += "[";
        for (int g = 1; g <= re.submatchCount(); ++g) {
            Text group = re.submatchText(i, g, &pos);
            out += (g > 1 ? "," : "") +
                   (pos < 0 ? std::string("-") : gbkToUtf8(group) + "@" + std::to_string(pos));
        }
        out += "]";
    }
    return out;
}

}  // namespace kivo::test
