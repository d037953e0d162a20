#include "scan/room_scan.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "regex/regex_stream.h"

namespace kivo {
namespace {

constexpr std::string_view searchFailedReason =
    "the room search failed: the pattern was rejected or the page needs more backtracking than "
    "allowed";

// The status code of the first line of a raw header block, 0 when there is none.
int statusCode(const Text& rawHeaders) {
    const auto lineEnd = rawHeaders.find("\r\n");
    const std::string_view statusLine(rawHeaders.data(), std::min(lineEnd, rawHeaders.size()));
    const auto blank = statusLine.find(' ');
    if (statusLine.substr(0, 5) != "HTTP/" || blank == std::string_view::npos) {
        return 0;
    }
    return toInteger(statusLine.substr(blank + 1));
}

Text statusLineOf(const Text& rawHeaders) {
    return rawHeaders.substr(0, rawHeaders.find("\r\n"));
}

// A fetch counts only when a whole response arrived with a status below 400.
ScanOutcome judgeFetch(const Text& rawHeaders, const Text& error) {
    ScanOutcome outcome;
    if (rawHeaders.empty() || !error.empty()) {
        outcome.failureReason = error.empty() ? Text("no response") : error;
        return outcome;
    }
    const int status = statusCode(rawHeaders);
    if (status < 100 || status >= 400) {
        outcome.failureReason = statusLineOf(rawHeaders);
        return outcome;
    }
    outcome.fetched = true;
    return outcome;
}

}  // namespace

void RoomScan(RoomSink& sink, const std::atomic<bool>& cancel, const ScanOptions& options) {
    // The page is searched while it downloads and is never held whole: little
    // is left to do once the last byte is in. What was found counts only if
    // the page then arrived whole. (Rows are still made at the end, a batch at
    // a time: made on the way, all of them would be alive at once, and the
    // memory they take costs more time than making them later.)
    RegexStream markers(options.pattern);
    Text rawHeaders;
    Text error;
    PageRequestText(options.address,
                    RequestArgs{
                        .rawHeaders = &rawHeaders,
                        .cancel = &cancel,
                        .error = &error,
                        .limits = options.limits,
                        .client = options.client,
                        .bodyPieces = [&markers](std::string_view piece) { markers.append(piece); },
                    });
    if (cancel) {
        return;
    }
    ScanOutcome outcome = judgeFetch(rawHeaders, error);
    if (outcome.fetched) {
        if (markers.finish()) {
            outcome.matchCount = markers.matchCount();
        } else {
            outcome.searchFailed = true;
            outcome.failureReason = searchFailedReason;
        }
    }

    const int batchRows = std::max(1, options.batchRows);
    const size_t batchRoom = static_cast<size_t>(std::min(batchRows, outcome.matchCount));
    std::vector<RoomRow> batch;
    batch.reserve(batchRoom);
    for (int i = 1; i <= outcome.matchCount; ++i) {
        batch.push_back(makeRoomRow(i, markers.submatchText(i, 1)));
        if (static_cast<int>(batch.size()) == batchRows || i == outcome.matchCount) {
            if (cancel) {
                return;
            }
            sink.appendRows(std::exchange(batch, {}));
            batch.reserve(batchRoom);
        }
    }
    if (!cancel) {
        sink.finish(outcome);
    }
}

Text scanStatusText(const ScanOutcome& outcome, int rowCount) {
    return outcome.succeeded() ? countStatusText(rowCount) : fetchFailedStatus;
}

}  // namespace kivo
