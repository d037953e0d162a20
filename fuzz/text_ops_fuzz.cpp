// The character-aware text operations against the slow reference model of
// tests/text: any answer that differs from the model is a finding.
//
// Input: the text t first, then the pattern s (or a piece of t, so that
// occurrences are common and the boundary logic is exercised), the
// replacement r; the numbers (start, count, cut lengths) come from the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "text/text.h"
#include "text_reference.h"

namespace kivo {
namespace {

using fuzz::fail;
using fuzz::hex;
using fuzz::number;

// Positions near the text are the interesting ones; the extremes of int now
// and then, to catch arithmetic that overflows.
int pickPosition(FuzzedDataProvider& in, size_t length) {
    // Cases 0 to 2 each come up once in 16 picks; the other 13 give a position in [-2, length+2],
    // so for a 10-byte text anything from -2 to 12.
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
        case 0:
            return INT_MIN;
        case 1:
            return INT_MAX;
        case 2:
            return in.ConsumeIntegral<int>();
        default:
            // length is at most 4096, as t comes from ConsumeRandomLengthString(4096), so adding 2
            // cannot overflow int.
            return in.ConsumeIntegralInRange<int>(-2, static_cast<int>(length) + 2);
    }
}

// The count comes first so that lists differing only in empty pieces still read apart: ["A", ""]
// shows as "2 pieces: [41 ] []".
std::string joined(const std::vector<Text>& pieces) {
    std::string out = number(static_cast<long long>(pieces.size())) + " pieces:";
    for (const Text& p : pieces) {
        out += " [" + hex(p) + "]";
    }
    return out;
}

void checkSearches(const std::string& t, const std::string& s, const std::string& r, int start,
                   std::optional<int> count, bool ignoreCase) {
    // Both get the same start, which may be INT_MIN or INT_MAX, so the model sets the answer for
    // starts outside the text as well.
    const int found = findText(t, s, start, ignoreCase);
    const int expectedFound = refFindText(t, s, start, ignoreCase);
    if (found != expectedFound) {
        fail("findText differs from the model", {{"t", hex(t)},
                                                 {"s", hex(s)},
                                                 {"start", number(start)},
                                                 {"ignoreCase", number(ignoreCase)},
                                                 {"answer", number(found)},
                                                 {"model", number(expectedFound)}});
    }
    // findTextReverse takes no start and no case flag, so it is checked over the whole text
    // whatever ignoreCase is.
    const int last = findTextReverse(t, s);
    const int expectedLast = refFindTextReverse(t, s);
    if (last != expectedLast) {
        fail("findTextReverse differs from the model", {{"t", hex(t)},
                                                        {"s", hex(s)},
                                                        {"answer", number(last)},
                                                        {"model", number(expectedLast)}});
    }
    // replaceSubtext takes the opposite flag, so one fuzzed bool drives case handling in both the
    // search and the replace; an empty count is passed as is and reported as "none".
    const bool exact = !ignoreCase;
    const Text replaced = replaceSubtext(t, s, r, start, count, exact);
    const std::string expectedReplaced = refReplace(t, s, r, start, count, exact);
    if (replaced != expectedReplaced) {
        fail("replaceSubtext differs from the model", {{"t", hex(t)},
                                                       {"s", hex(s)},
                                                       {"r", hex(r)},
                                                       {"start", number(start)},
                                                       {"count", count ? number(*count) : "none"},
                                                       {"exact", number(exact)},
                                                       {"answer", hex(replaced)},
                                                       {"model", hex(expectedReplaced)}});
    }
    // s serves as the delimiter here; vectors compare piece by piece, so the number, order and
    // emptiness of the pieces must all agree.
    const std::vector<Text> pieces = splitText(t, s);
    const std::vector<Text> expectedPieces = refSplit(t, s);
    if (pieces != expectedPieces) {
        fail("splitText differs from the model", {{"t", hex(t)},
                                                  {"d", hex(s)},
                                                  {"answer", joined(pieces)},
                                                  {"model", joined(expectedPieces)}});
    }
}

void checkWholeText(const std::string& t) {
    // Name, answer and model in one table let one loop check all three; the name itself becomes
    // the rule text given to fail.
    const std::pair<const char*, std::pair<Text, std::string>> answers[] = {
        {"trimBothEnds", {trimBothEnds(t), refTrim(t)}},
        {"removeAllSpaces", {removeAllSpaces(t), refRemoveSpaces(t)}},
        {"toLowerCase", {toLowerCase(t), refLower(t)}},
    };
    for (const auto& [name, pair] : answers) {
        if (pair.first != pair.second) {
            fail(name, {{"t", hex(t)}, {"answer", hex(pair.first)}, {"model", hex(pair.second)}});
        }
    }
    // Any bytes are parsed, not only digits, so the model decides what non-numeric and overflowing
    // text gives.
    const int value = toInteger(t);
    const int expectedValue = refToInteger(t);
    if (value != expectedValue) {
        fail("toInteger differs from the model",
             {{"t", hex(t)}, {"answer", number(value)}, {"model", number(expectedValue)}});
    }
    // What bytesToText keeps is the text up to its first NUL.
    if (bytesToText(textToBytes(t)) != t.substr(0, t.find('\0'))) {
        fail("bytesToText(textToBytes(t)) is not t up to its first NUL", {{"t", hex(t)}});
    }
}

// Called twice per input with the same start: once with the raw fuzzed int and once with a length
// near the text's size.
void checkCuts(const std::string& t, int start, int n) {
    const std::pair<const char*, std::pair<Text, std::string>> answers[] = {
        {"leftText", {leftText(t, n), refLeft(t, n)}},
        {"rightText", {rightText(t, n), refRight(t, n)}},
        {"midText", {midText(t, start, n), refMid(t, start, n)}},
    };
    for (const auto& [name, pair] : answers) {
        if (pair.first != pair.second) {
            fail(name, {{"t", hex(t)},
                        {"start", number(start)},
                        {"n", number(n)},
                        {"answer", hex(pair.first)},
                        {"model", hex(pair.second)}});
        }
    }
}

// n is cutLength, any int including INT_MIN and INT_MAX; both the real parser and the model must
// read the written text back to n.
void checkNumber(int n) {
    const Text written = numberToText(n);
    if (toInteger(written) != n || refToInteger(written) != n) {
        fail("toInteger(numberToText(n)) is not n", {{"n", number(n)}, {"text", written}});
    }
}

}  // namespace
}  // namespace kivo

// The order of the reads fixes which input bytes feed which value, so changing it makes the saved
// corpus mean other cases.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo;
    FuzzedDataProvider in(data, size);
    const bool ignoreCase = in.ConsumeBool();
    const bool sIsPiece = in.ConsumeBool();
    std::optional<int> count;
    if (in.ConsumeBool()) {
        // Either no count at all or one from -1 to 4, so counts above the number of occurrences
        // come up often.
        count = in.ConsumeIntegralInRange<int>(-1, 4);
    }
    // Any value from 0 to 65535; it is reduced modulo the text's length below, so the piece always
    // starts inside t.
    const size_t pieceAt = in.ConsumeIntegral<uint16_t>();
    // Up to 64 bytes: patterns longer than 32 take another search path.
    const size_t pieceLength = in.ConsumeIntegralInRange<size_t>(0, 64);
    const int cutLength = in.ConsumeIntegral<int>();

    const std::string t = in.ConsumeRandomLengthString(4096);
    const int start = pickPosition(in, t.size());
    std::string s;
    // substr clips a length that runs past the end, so s may be shorter than pieceLength, and
    // empty when the length drawn is 0.
    if (sIsPiece && !t.empty()) {
        s = t.substr(pieceAt % t.size(), pieceLength);
    } else {
        s = in.ConsumeRandomLengthString(64);
    }
    const std::string r = in.ConsumeRandomLengthString(16);

    checkSearches(t, s, r, start, count, ignoreCase);
    checkWholeText(t);
    checkCuts(t, start, cutLength);
    checkCuts(t, start, pickPosition(in, t.size()));
    // The same fuzzed int that served as a cut length is now the number written out and read back.
    checkNumber(cutLength);
    return 0;
}
