#include "regex/script_pattern.h"

#include <climits>

#include "regex/gbk_positions.h"
#include "regex/pattern_dialect.h"
#include "text/codepage.h"
#include "text/text_pieces.h"

namespace kivo {

Text patternAsWritten(std::string_view pattern, bool expandQuotes) {
    pattern = pattern.substr(0, pattern.find('\0'));
    return expandQuotes ? expandQuoteMarkers(pattern) : Text(pattern);
}

ScriptPattern compileScriptPattern(std::string_view gbkPattern, ScriptPatternOptions options) {
    const auto [ignoreCase, multiline, inPieces] = options;
    ScriptPattern compiled;
    std::optional<PcrePatterns> pcre = translatePattern(gbkToUtf16(gbkPattern), multiline);
    if (!pcre) {
        return compiled;
    }
    if (pcre->ascii) {
        compiled.ascii = BytePattern::compile(*pcre->ascii, ignoreCase, inPieces);
    }
    // A search in pieces never takes the UTF-16 way when there is a byte
    // form: machine code for it would only cost time and memory.
    const bool wideSearched = !inPieces || !compiled.ascii;
    compiled.wide = CompiledPattern::compile(pcre->wide, ignoreCase, wideSearched);
    if (!compiled.wide) {
        compiled.ascii.reset();
    } else if (compiled.ascii && compiled.ascii->captureCount() != compiled.wide->captureCount()) {
        compiled.ascii.reset();  // not expected; the UTF-16 way is always right
        compiled.wide = CompiledPattern::compile(pcre->wide, ignoreCase, /*toMachineCode=*/true);
    }
    return compiled;
}

// The search runs over UTF-16 (so that the engine sees characters, not GBK
// bytes) and its offsets are mapped back to bytes of the GBK subject, match by
// match as the search finds them. Only the offsets of matches and groups are
// mapped: a table of every unit's byte offset would cost more than the search.
std::optional<MatchTable> searchUtf16(const CompiledPattern& pattern, std::string_view subject,
                                      bool global) {
    if (subject.size() >= static_cast<size_t>(INT_MAX)) {
        return std::nullopt;  // positions are 32-bit
    }
    const std::u16string units = gbkToUtf16(subject);
    GbkPositions positions(units);
    MatchTable table;
    table.groups = pattern.captureCount();
    if (!pattern.searchAll(units, global, table.offsets, [&positions](std::span<int> match) {
            positions.toByteOffsets(match);
        })) {
        return std::nullopt;
    }
    return table;
}

std::optional<MatchTable> searchBytes(const BytePattern& pattern, std::string_view subject,
                                      bool global) {
    MatchTable table;
    table.groups = pattern.captureCount();
    if (!pattern.searchAll(subject, global, table.offsets)) {
        return std::nullopt;
    }
    return table;
}

std::optional<MatchTable> searchGbk(const ScriptPattern& pattern, std::string_view subject,
                                    bool global) {
    if (!pattern.wide) {
        return std::nullopt;
    }
    if (pattern.ascii) {
        if (std::optional<MatchTable> table = searchBytes(*pattern.ascii, subject, global)) {
            return table;
        }
    }
    return searchUtf16(*pattern.wide, subject, global);
}

}  // namespace kivo
