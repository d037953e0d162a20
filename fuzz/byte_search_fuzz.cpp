// The byte search against the search over UTF-16: for every pattern that has
// an ASCII-only form, both must answer the same matches, groups and byte
// offsets over the same GBK subject, unless one of them hits its backtracking
// limit (the byte search also tries starts inside two-byte characters, so
// its steps differ).
//
// The byte search fed the subject in pieces, as a page arrives, must answer
// what it answers over the whole subject at once.
//
// Input: a mode byte, then either the choices that build a pattern and a
// subject from the grammar of tests/regex (so that most patterns qualify), or
// a raw pattern and subject.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ascii_pattern_grammar.h"
#include "fuzz_check.h"
#include "regex/script_pattern.h"

namespace kivo {
namespace {

std::string render(const std::optional<MatchTable>& table) {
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

// The byte search fed the subject stride bytes at a time, then finished.
std::optional<MatchTable> searchArriving(const BytePattern& pattern, std::string_view subject,
                                         bool global, size_t stride) {
    ByteSearch search(pattern, global, subject.size());
    for (size_t cut = 0; cut < subject.size(); cut += stride) {
        if (!search.feed(subject.substr(0, cut))) {
            return std::nullopt;
        }
    }
    if (!search.finish(subject)) {
        return std::nullopt;
    }
    return MatchTable{pattern.captureCount(), std::move(search.offsets())};
}

void compareWays(const std::string& pattern, const std::string& subject, bool ignoreCase,
                 bool multiline, bool global, size_t stride) {
    const ScriptPattern p = compileScriptPattern(pattern, ignoreCase, multiline);
    if (!p.wide || !p.ascii) {
        return;
    }
    const std::string wide = render(searchUtf16(*p.wide, subject, global));
    const std::string bytes = render(searchBytes(*p.ascii, subject, global));
    const std::string arriving = render(searchArriving(*p.ascii, subject, global, stride));
    if (arriving != bytes && arriving != "failed" && bytes != "failed") {
        fuzz::fail("the byte search fed in pieces and in one go disagree",
                   {{"pattern", fuzz::hex(pattern)},
                    {"subject", fuzz::hex(subject)},
                    {"stride", std::to_string(stride)},
                    {"in one go", bytes},
                    {"in pieces", arriving}});
    }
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
    const size_t stride = in.ConsumeIntegralInRange<size_t>(1, 16);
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
    kivo::compareWays(pattern, subject, ignoreCase, multiline, global, stride);
    return 0;
}
