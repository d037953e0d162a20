// The byte search against the search over UTF-16: for every pattern that has
// an ASCII-only form, both must answer the same matches, groups and byte
// offsets over the same GBK subject, unless one of them hits its backtracking
// limit (the byte search also tries starts inside two-byte characters, so
// its steps differ). And the same subject fed in pieces to a RegexStream
// must give what RegexObject gives over the whole, limits included.
//
// Input: flags, a piece length, a mode byte, then either the choices that build a pattern and a
// subject from the grammar of tests/regex (so that most patterns qualify), or
// a raw pattern and subject.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ascii_pattern_grammar.h"
#include "byte_search_ways.h"
#include "fuzz_check.h"
#include "stream_ways.h"

namespace kivo {
namespace {

void compareWays(const std::string& pattern, const std::string& subject, bool ignoreCase,
                 bool multiline, bool global) {
    const std::optional<test::BothWays> ways =
        test::searchBothWays(pattern, subject, ignoreCase, multiline, global);
    if (!ways) {
        return;
    }
    const std::string& wide = ways->wide;
    const std::string& bytes = ways->bytes;
    // A search that hits its backtracking limit answers nothing comparable;
    // where the byte search gives up, the object takes the UTF-16 way.
    if (wide != bytes && wide != "failed" && bytes != "failed") {
        fuzz::fail("the byte search and the UTF-16 search disagree",
                   {{"pattern", fuzz::hex(pattern)},
                    {"subject", fuzz::hex(subject)},
                    {"flags (ignoreCase multiline global)", std::to_string(ignoreCase) + " " +
                                                                std::to_string(multiline) + " " +
                                                                std::to_string(global)},
                    {"utf-16", wide},
                    {"bytes", bytes}});
    }
}

// The same subject fed in pieces of `piece` bytes to a RegexStream must give
// what RegexObject gives over the whole.
void compareStream(const std::string& pattern, const std::string& subject, bool ignoreCase,
                   bool multiline, bool global, size_t piece) {
    const test::Flags flags{.caseSensitive = !ignoreCase, .multiline = multiline, .global = global};
    const std::string whole = test::renderObject(pattern, subject, flags);
    const std::string fed = test::feedStream(pattern, subject, flags, {piece}).rendered;
    // Where the byte search hits its limits, the object tries again over
    // UTF-16; the stream no longer has the text and reports the failure.
    const ScriptPattern compiled =
        compileScriptPattern(pattern, {.ignoreCase = ignoreCase, .multiline = multiline});
    const bool bytesGiveUp = compiled.ascii && !searchBytes(*compiled.ascii, subject, global);
    if (fed != whole && !(fed == "failed" && bytesGiveUp)) {
        fuzz::fail("the search in pieces and the search over the whole disagree",
                   {{"pattern", fuzz::hex(pattern)},
                    {"subject", fuzz::hex(subject)},
                    {"piece", std::to_string(piece)},
                    {"whole", whole},
                    {"in pieces", fed}});
    }
}

}  // namespace
}  // namespace kivo

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) {
        return 0;
    }
    FuzzedDataProvider in(data, size);
    const bool ignoreCase = in.ConsumeBool();
    const bool multiline = in.ConsumeBool();
    const bool global = in.ConsumeBool();
    const size_t piece = in.ConsumeIntegralInRange<size_t>(1, 64);
    std::string pattern, subject;
    if (in.ConsumeBool()) {
        auto pick = [&in](size_t n) {
            return static_cast<int>(in.ConsumeIntegralInRange<size_t>(0, n - 1));
        };
        kivo::test::AsciiPatternGrammar grammar(pick);
        pattern = grammar.pattern();
        subject = grammar.subject(64);
    } else {
        pattern = in.ConsumeRandomLengthString(256);
        subject = in.ConsumeRemainingBytesAsString();
    }
    kivo::compareWays(pattern, subject, ignoreCase, multiline, global);
    kivo::compareStream(pattern, subject, ignoreCase, multiline, global, piece);
    return 0;
}
