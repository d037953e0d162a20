/*
 * Turns the ADDRESS argument into the text to fetch, and words the standard-error line for a scan
 * that failed. Input is GBK; the failure line converts the reason to UTF-8 and keeps the whole
 * message on one line.
 */
#include "rooms/rooms_report.h"

#include "text/codepage.h"

namespace kivo {
namespace {

constexpr std::string_view asciiBlank = " ";
// Two bytes, so remove_prefix below drops both together and never splits them.
constexpr std::string_view fullWidthBlank = "\xa1\xa1";

// The text is kept on one line: line breaks and tabs become blanks.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\t') {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

Text addressToFetch(std::string_view given) {
    // Drops one leading blank per pass until neither kind leads. An argument made only of blanks
    // ends as the empty text.
    for (;;) {
        if (given.starts_with(asciiBlank)) {
            given.remove_prefix(asciiBlank.size());
        } else if (given.starts_with(fullWidthBlank)) {
            given.remove_prefix(fullWidthBlank.size());
        } else {
            return Text(given);
        }
    }
}

std::string failureLine(std::string_view addressGiven, const ScanOutcome& outcome) {
    // fetched is false only when the page itself never arrived, so a true flag means the failure
    // came later, in the search.
    const char* what = outcome.fetched ? "cannot search" : "cannot fetch";
    return "kivo-rooms: " + std::string(what) + " \"" + oneLine(std::string(addressGiven)) +
           "\": " + oneLine(gbkToUtf8(outcome.failureReason));
}

}  // namespace kivo
