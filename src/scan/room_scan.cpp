#include "scan/room_scan.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "regex/regex_stream.h"

namespace kivo {
namespace {

constexpr std::string_view searchFailedReason = "the room search failed: ";

// A fetch counts only when a whole response arrived with a status below 400.
ScanOutcome judgeFetch(const ResponseStatus& status, const Text& error) {
    ScanOutcome outcome;
    if (status.line.empty() || !error.empty()) {
        outcome.failureReason = error.empty() ? Text("no response") : error;
        return outcome;
    }
    if (status.code < 100 || status.code >= 400) {
        outcome.failureReason = status.line;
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
    ResponseStatus status;
    Text error;
    PageRequestText(options.address,
                    RequestArgs{
                        .cancel = &cancel,
                        .error = &error,
                        .limits = options.limits,
                        .client = options.client,
                        .bodyPieces = [&markers](std::string_view piece) { markers.append(piece); },
                        .status = &status,
                    });
    if (cancel) {
        return;
    }
    ScanOutcome outcome = judgeFetch(status, error);
    if (outcome.fetched) {
        if (const Outcome<> searched = markers.finish()) {
            outcome.matchCount = markers.matchCount();
        } else {
            outcome.searchFailed = true;
            outcome.failureReason = Text(searchFailedReason) + searched.reason();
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
