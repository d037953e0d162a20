// The room scan: fetch the home page, find every room marker, hand the rows
// to a sink. Toolkit-free; the window adapts RoomSink onto its controls.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "http/page_request.h"
#include "scan/room_constants.h"

namespace kivo {

// How a scan ended.
struct ScanOutcome {
    // False when the home page request got no response or an error status
    // (400 or above).
    bool fetched = false;
    // True when the page arrived but the search could not run over it (the
    // pattern was rejected or the search hit its backtracking limits).
    bool searchFailed = false;
    // Why the scan failed: the client's error text, the HTTP status line or
    // the search failure.
    Text failureReason;
    int matchCount = 0;

    bool succeeded() const { return fetched && !searchFailed; }
};

// Where a scan puts its results. Calls come from the scan's own thread.
class RoomSink {
  public:
    virtual ~RoomSink() = default;
    // Rows in page order; called any number of times while the scan runs.
    virtual void appendRows(std::vector<RoomRow> rows) = 0;
    // Called once when the scan has handed over every row; not called for a
    // cancelled scan.
    virtual void finish(const ScanOutcome& outcome) = 0;
};

struct ScanOptions {
    Text address = homePageAddress;
    // Rows handed to the sink per appendRows call.
    int batchRows = 512;
    // Passed on to the page request (time-outs, injected client).
    RequestLimits limits{};
    HttpClient* client = nullptr;
    // The marker pattern; tests put one in its place that the search rejects.
    Text pattern = roomPattern;
    // Starts the thread a scan runs on (empty: a std::thread); tests make it
    // fail. Used by whoever runs scans on threads, not by RoomScan itself.
    std::function<std::thread(std::function<void()>)> startThread;
};

// Runs one scan on the calling thread. When cancel becomes true the scan stops
// promptly and hands nothing more to the sink.
void RoomScan(RoomSink& sink, const std::atomic<bool>& cancel, const ScanOptions& options = {});

// The status line for a finished scan given the rows the list now holds:
// the count status, or fetchFailedStatus when the scan failed.
Text scanStatusText(const ScanOutcome& outcome, int rowCount);

}  // namespace kivo
