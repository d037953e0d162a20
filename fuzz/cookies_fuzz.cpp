// The cookie routines and the examination of a response header block, as a
// page request runs them one after the other: the header lines arrive one by
// one, the finished block is examined for Location and Set-Cookie, and its
// cookies are merged into the ones the caller holds.
//
// Input: the caller's cookie text, then the header lines (split at "\n").
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "http/cookies.h"
#include "http/raw_header_block.h"
#include "http/response_headers.h"
#include "http/url.h"

namespace kivo {
namespace {

using fuzz::fail;
using fuzz::hex;
using fuzz::isAscii;

// A blank of the cookie routines: ASCII 0x20 or the full-width blank, as the
// character walk sees them.
bool hasBlank(std::string_view t) {
    return removeAllSpaces(t) != t;
}

// Every piece between separators, empty ones at either end included.
std::vector<Text> splitAll(std::string_view t, std::string_view separator) {
    std::vector<Text> pieces;
    for (size_t from = 0;;) {
        const size_t at = t.find(separator, from);
        if (at == std::string_view::npos) {
            pieces.emplace_back(t.substr(from));
            return pieces;
        }
        pieces.emplace_back(t.substr(from, at - from));
        from = at + separator.size();
    }
}

void checkMerge(const std::string& heldBefore, const std::string& newBefore) {
    Text held = heldBefore;
    Text fresh = newBefore;
    const Text merged = mergeCookies(held, fresh);
    const auto broken = [&](const char* rule) {
        fail(rule, {{"cookies", hex(heldBefore)},
                    {"newCookies", hex(newBefore)},
                    {"merged", hex(merged)},
                    {"newCookies after", hex(fresh)}});
    };
    if (held != merged) {
        broken("mergeCookies left something else in cookies than it answered");
    }
    if (hasBlank(fresh)) {
        broken("mergeCookies left a blank in newCookies");
    }
    if (!isAscii(heldBefore) || !isAscii(newBefore)) {
        return;  // a two-byte character may swallow a separator as its trail
    }
    if (merged.empty()) {
        return;  // no entries, or one empty entry: nothing to tell apart
    }
    // Entries hold neither blanks nor ";", so "; " separates them exactly.
    const std::vector<Text> entries = splitAll(merged, "; ");
    for (const Text& entry : entries) {
        if (hasBlank(entry)) {
            broken("a merged entry holds a blank");
        }
        if (entry.ends_with("=deleted")) {
            broken("a merged entry ends in =deleted");
        }
    }
    // Every new entry that is not a deletion comes first, in its order.
    std::vector<Text> kept;
    for (const Text& entry : splitText(fresh, ";")) {
        if (!entry.ends_with("=deleted")) {
            kept.push_back(entry);
        }
    }
    if (entries.size() < kept.size() || !std::equal(kept.begin(), kept.end(), entries.begin())) {
        broken("the new entries do not lead the merged cookies");
    }
    // Every old name that survives somewhere is carried by exactly one old
    // entry, and nothing appears that neither text held.
    const std::vector<Text> old = splitText(removeAllSpaces(heldBefore), ";");
    for (size_t k = kept.size(); k < entries.size(); ++k) {
        if (std::find(old.begin(), old.end(), entries[k]) == old.end()) {
            broken("a merged entry came from neither text");
        }
        if (hasCookieName(std::vector<Text>(entries.begin(), entries.begin() + k),
                          cookieName(entries[k]))) {
            broken("an old entry was kept although an earlier entry has its name");
        }
    }
}

void checkHeaders(const std::string& raw) {
    const ResponseHeaderFacts facts = examineResponseHeaders(raw);
    const auto broken = [&](const char* rule) {
        fail(rule, {{"headers", hex(raw)},
                    {"location", facts.location ? hex(*facts.location) : "absent"},
                    {"cookies", hex(facts.cookies)}});
    };
    // "Location:" holds no line end, so it is found in the block exactly when
    // some line holds it.
    if (facts.location.has_value() != (findText(raw, "Location:") != -1)) {
        broken("Location found in the block but not in its lines, or the other way");
    }
    if (!facts.cookies.empty() && findText(raw, "Set-Cookie:") == -1) {
        broken("cookies from a block without Set-Cookie:");
    }
    if (!isAscii(raw)) {
        return;
    }
    if (facts.location && !facts.location->empty() &&
        (facts.location->front() == ' ' || facts.location->back() == ' ')) {
        broken("the Location value kept a blank at either end");
    }
    if (facts.cookies.empty()) {
        return;
    }
    for (const Text& cookie : splitText(facts.cookies, "; ")) {
        if (cookie.empty() || cookie.front() == ' ' || cookie.back() == ' ') {
            broken("a Set-Cookie entry is empty or has a blank at either end");
        }
        if (cookie.find(';') != std::string::npos) {
            broken("a Set-Cookie entry holds its attributes");
        }
    }
}

void checkLine(const std::string& line) {
    const Text cookie = setCookieEntry(line);
    if (!cookie.empty() && findText(line, "Set-Cookie:") == -1) {
        fail("setCookieEntry found a cookie on a line without Set-Cookie:",
             {{"line", hex(line)}, {"cookie", hex(cookie)}});
    }
    const Text name = cookieName(line);
    if (name != trimBothEnds(name)) {
        fail("cookieName is not trimmed", {{"entry", hex(line)}, {"name", hex(name)}});
    }
    if (!hasCookieName({Text(line)}, name)) {
        fail("hasCookieName misses the name of its own entry",
             {{"entry", hex(line)}, {"name", hex(name)}});
    }
}

}  // namespace
}  // namespace kivo

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo;
    if (size > 16384) {
        return 0;  // longer inputs only repeat what shorter ones reach
    }
    FuzzedDataProvider in(data, size);
    const std::string held = in.ConsumeRandomLengthString(1024);
    const std::string lines = in.ConsumeRemainingBytesAsString();

    // The block as the transfer collects it, line by line.
    RawHeaderBlock block;
    size_t from = 0;
    while (from <= lines.size()) {
        size_t end = lines.find('\n', from);
        if (end == std::string::npos) {
            end = lines.size();
        }
        const std::string line = lines.substr(from, end - from);
        block.addLine(line);
        checkLine(line);
        from = end + 1;
    }
    const Text raw = block.text();
    if (block.complete() != !raw.empty()) {
        fail("RawHeaderBlock's text and completeness disagree", {{"lines", hex(lines)}});
    }
    if (block.complete() && (!raw.starts_with("HTTP/") || !raw.ends_with("\r\n\r\n"))) {
        fail("a complete header block is not a status line to a blank line",
             {{"lines", hex(lines)}, {"block", hex(raw)}});
    }

    checkHeaders(raw);
    checkHeaders(lines);  // as though the lines were the block itself

    // What the page request does with the facts: merge the response cookies.
    const ResponseHeaderFacts facts = examineResponseHeaders(raw.empty() ? lines : raw);
    checkMerge(held, facts.cookies);
    // And on texts of any form, not only what the examination produces.
    checkMerge(held, lines.substr(0, 1024));
    return 0;
}
