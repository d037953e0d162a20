// Runs the room list's scans on threads of their own and hands what they
// find to the UI thread: rows as they come, then the scan's end. Only the
// scan started last is heard; what older ones deliver is dropped.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "scan/room_scan.h"
#include "scan/scan_runner.h"

namespace kivo {

class ScanHandOff : public QObject {
    Q_OBJECT

  public:
    struct Receiver {
        std::function<void(std::vector<RoomRow>)> rows;
        std::function<void(const ScanOutcome&)> finish;
    };

    // receiver is called on the thread the hand-off lives on (the UI thread).
    ScanHandOff(Receiver receiver, ScanRunner::ThreadStarter startThread);
    // Stops and joins every scan: none outlives what it delivers to.
    ~ScanHandOff() override;

    // Starts a scan with options, ending every other; fails, saying why,
    // when it cannot start (nothing is delivered then).
    Outcome<> startNewest(const ScanOptions& options);
    // Scan threads started and not yet joined.
    int liveThreads() { return runner_.liveThreads(); }

  signals:
    // A scan thread has queued a delivery (emitted on that thread).
    void deliveryQueued(QPrivateSignal);

  private:
    class Sink;
    // One handover from a scan thread: a batch of rows, or the scan's end.
    struct Delivery {
        int generation = 0;
        std::vector<RoomRow> rows;
        std::optional<ScanOutcome> outcome;
    };

    // Scan thread: queues the delivery and asks the UI thread to take it.
    void deliver(Delivery delivery);
    // UI thread: hands on the oldest queued delivery if it is the newest scan's.
    void takeDelivery();

    const Receiver receiver_;
    int generation_ = 0;  // of the scan started last; UI thread only
    // Deliveries in the order the scans made them; declared before runner_
    // so that they outlive every scan thread.
    std::mutex deliveriesMutex_;
    std::deque<Delivery> deliveries_;
    ScanRunner runner_;
};

}  // namespace kivo
