// RegexObject with a fuzzed pattern, subject, replacement and options: no
// crash, no input that runs past libFuzzer's time-out (the object's own
// backtracking limits must stop it), and answers that agree with each other.
//
// Input: pattern, subject (at most 4 KiB), replacement; the options and the
// indexes asked about come from the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "regex/regex_object.h"

namespace kivo {
namespace {

using fuzz::fail;
using fuzz::hex;
using fuzz::number;

struct Case {
    std::string pattern, subject, replacement;
    bool caseSensitive, multiline, global, expandQuotes;
};

[[noreturn]] void broken(const char* rule, const Case& c, std::initializer_list<fuzz::Shown> more) {
    std::fprintf(stderr, "    pattern = %s\n    subject = %s\n    replacement = %s\n",
                 hex(c.pattern).c_str(), hex(c.subject).c_str(), hex(c.replacement).c_str());
    std::fprintf(stderr, "    caseSensitive %d multiline %d global %d expandQuotes %d\n",
                 c.caseSensitive, c.multiline, c.global, c.expandQuotes);
    fail(rule, more);
}

// Nothing after a NUL byte of a text carries meaning.
std::string_view beforeNul(std::string_view t) {
    return t.substr(0, t.find('\0'));
}

// A piece answered with a position must be the subject's bytes there.
void checkPiece(const Case& c, const Text& piece, int position, const char* what) {
    const std::string_view subject = beforeNul(c.subject);
    if (position == -1) {
        if (!piece.empty()) {
            broken("text answered without a position", c, {{"what", what}, {"text", hex(piece)}});
        }
        return;
    }
    if (position < 0 || static_cast<size_t>(position) + piece.size() > subject.size() ||
        subject.substr(static_cast<size_t>(position), piece.size()) != piece) {
        broken("an answered text is not the subject's bytes at its position", c,
               {{"what", what}, {"position", number(position)}, {"text", hex(piece)}});
    }
}

void checkObject(const Case& c, const RegexObject& re, bool searched, int askedGroup) {
    const std::string_view subject = beforeNul(c.subject);
    const int count = re.matchCount();
    if (count < 0 || (!searched && count != 0) || (!c.global && count > 1)) {
        broken("matchCount out of range", c, {{"count", number(count)}});
    }
    if (!c.expandQuotes && re.getPattern() != beforeNul(c.pattern)) {
        broken("getPattern is not the pattern", c, {{"answer", hex(re.getPattern())}});
    }
    const int groups = re.submatchCount();
    if (groups < 0 || (count == 0 && groups != 0)) {
        broken("submatchCount out of range", c, {{"groups", number(groups)}});
    }

    size_t matchedBytes = 0;
    int previousEnd = 0;
    for (int m = 0; m <= count + 1; ++m) {
        int position = -2;
        const Text text = re.matchText(m, &position);
        const bool exists = m >= 1 && m <= count;
        if (!exists) {
            if (position != -1 || !text.empty()) {
                broken("a match that does not exist answered something", c,
                       {{"match", number(m)}, {"position", number(position)}});
            }
            continue;
        }
        if (position < 0) {
            broken("an existing match has no position", c, {{"match", number(m)}});
        }
        checkPiece(c, text, position, "match");
        // Each search resumes at or after the end of the previous match.
        if (position < previousEnd) {
            broken("matches overlap or go backwards", c,
                   {{"match", number(m)},
                    {"position", number(position)},
                    {"previous end", number(previousEnd)}});
        }
        previousEnd = position + static_cast<int>(text.size());
        matchedBytes += text.size();
        for (int g = -1; g <= groups + 1; ++g) {
            int groupPosition = -2;
            const Text groupText = re.submatchText(m, g, &groupPosition);
            if (g < 1 || g > groups) {
                if (groupPosition != -1 || !groupText.empty()) {
                    broken("a group that does not exist answered something", c,
                           {{"match", number(m)}, {"group", number(g)}});
                }
                continue;
            }
            checkPiece(c, groupText, groupPosition, "group");
        }
        re.submatchText(m, askedGroup);
    }

    // Replacing every match by itself gives the subject back; by nothing,
    // the subject less the matched bytes.
    const Text same = re.replace("$&");
    const Text less = re.replace("");
    if (searched) {
        if (same != subject) {
            broken("replacing the matches by themselves changed the subject", c,
                   {{"answer", hex(same)}});
        }
        if (less.size() != subject.size() - matchedBytes) {
            broken("replacing the matches by nothing removed the wrong number of bytes", c,
                   {{"answer", hex(less)},
                    {"matched bytes", number(static_cast<long long>(matchedBytes))}});
        }
    }
    re.replace(c.replacement);
}

}  // namespace
}  // namespace kivo

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo;
    if (size > 8192) {
        return 0;  // subjects stay small, so that time goes into variety
    }
    FuzzedDataProvider in(data, size);
    Case c;
    c.caseSensitive = in.ConsumeBool();
    c.multiline = in.ConsumeBool();
    c.global = in.ConsumeBool();
    c.expandQuotes = in.ConsumeBool();
    const int askedGroup = in.ConsumeIntegralInRange(-2, 120);
    c.pattern = in.ConsumeRandomLengthString(512);
    c.subject = in.ConsumeRandomLengthString(4096);
    c.replacement = in.ConsumeRandomLengthString(256);

    RegexObject re;
    const bool searched =
        re.create(c.pattern, c.subject, c.caseSensitive, c.multiline, c.global, c.expandQuotes);
    checkObject(c, re, searched, askedGroup);

    // A copy answers the same, and outlives a new search of the original.
    RegexObject copy(re);
    re.create("(", c.subject);
    checkObject(c, copy, searched, askedGroup);
    return 0;
}
