// A pattern searched both ways over the same GBK subject (its ASCII-only form
// over the bytes, its full form over UTF-16), each answer written out as
// text: "count: start-end start-end ...;" per match and group, or "failed".
// Shared by tests/regex/byte_search_test and fuzz/byte_search_fuzz.
#pragma once

#include <optional>
#include <string>

#include "regex/script_pattern.h"

namespace kivo::test {

struct BothWays {
    std::string wide;
    std::string bytes;
};

inline std::string renderMatchTable(const std::optional<MatchTable>& table) {
    if (!table) {
        return "failed";
    }
    std::string out = std::to_string(table->count()) + ":";
    for (int m = 0; m < table->count(); ++m) {
        for (int g = 0; g <= table->groups; ++g) {
            out +=
                " " + std::to_string(table->start(m, g)) + "-" + std::to_string(table->end(m, g));
        }
        out += ";";
    }
    return out;
}

// Nothing when the pattern has no ASCII-only form.
inline std::optional<BothWays> searchBothWays(const std::string& pattern,
                                              const std::string& subject, bool ignoreCase,
                                              bool multiline, bool global) {
    const ScriptPattern p =
        compileScriptPattern(pattern, {.ignoreCase = ignoreCase, .multiline = multiline});
    if (!p.wide || !p.ascii) {
        return std::nullopt;
    }
    return BothWays{renderMatchTable(searchUtf16(*p.wide, subject, global)),
                    renderMatchTable(searchBytes(*p.ascii, subject, global))};
}

}  // namespace kivo::test
