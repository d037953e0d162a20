// A script-language pattern compiled for GBK subjects, and its search. Two
// ways lead to the same matches: over the subject converted to UTF-16 (any
// pattern), and straight over the GBK bytes (a pattern that can only ever
// match ASCII characters, see BytePattern), which is much faster.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "regex/byte_pattern.h"
#include "regex/compiled_pattern.h"
#include "regex/match_table.h"
#include "text/text.h"

namespace kivo {

struct ScriptPattern {
    std::unique_ptr<CompiledPattern> wide;  // null for a rejected pattern
    std::unique_ptr<BytePattern> ascii;     // null unless the pattern matches ASCII alone
};

// The pattern a search uses: cut at its first NUL byte and, with
// expandQuotes, every "#引号" turned into a double quote.
Text patternAsWritten(std::string_view pattern, bool expandQuotes);

struct ScriptPatternOptions {
    bool ignoreCase = false;
    bool multiline = false;
    // The ASCII-only form will also search subjects that arrive in pieces.
    bool inPieces = false;
};

// gbkPattern in GBK, read as a browser's script engine reads patterns.
ScriptPattern compileScriptPattern(std::string_view gbkPattern, ScriptPatternOptions options);

// Every match (at most one without global) as byte offsets into subject;
// nullopt when a search limit was hit. By way of ascii when there is one,
// else (and should the byte search give up) over UTF-16.
std::optional<MatchTable> searchGbk(const ScriptPattern& pattern, std::string_view subject,
                                    bool global);

// The two ways on their own, for comparing them (tests, fuzzers and
// benchmarks only). searchBytes answers nullopt also when it gives up for
// searchUtf16 to take over.
std::optional<MatchTable> searchUtf16(const CompiledPattern& pattern, std::string_view subject,
                                      bool global);
std::optional<MatchTable> searchBytes(const BytePattern& pattern, std::string_view subject,
                                      bool global);

}  // namespace kivo
