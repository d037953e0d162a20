#include "scan/room_scan.h"

#include <algorithm>
#include <utility>

#include "regex/regex_object.h"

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
    RegexObject regex;
    Text rawHeaders;
    Text error;
    Text page = PageRequestText(options.address, RequestArgs{
                                                     .rawHeaders = &rawHeaders,
                                                     .cancel = &cancel,
                                                     .error = &error,
                                                     .limits = options.limits,
                                                     .client = options.client,
                                                 });
    if (cancel) {
        return;
    }
    ScanOutcome outcome = judgeFetch(rawHeaders, error);
    if (outcome.fetched) {
        // The page is searched where it lies, not copied.
        if (regex.create(options.pattern, std::move(page))) {
            outcome.matchCount = regex.matchCount();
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
        batch.push_back(makeRoomRow(i, regex.submatchText(i, 1)));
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
