#include "app/scan_hand_off.h"

#include <utility>

namespace kivo {

// Hands one scan's results to the hand-off, which outlives every sink: its
// destructor stops and joins the scans first.
class ScanHandOff::Sink : public RoomSink {
  public:
    Sink(ScanHandOff* handOff, int generation) : handOff_(handOff), generation_(generation) {}

    void appendRows(std::vector<RoomRow> rows) override {
        handOff_->deliver({generation_, std::move(rows), std::nullopt});
    }
    void finish(const ScanOutcome& outcome) override {
        handOff_->deliver({generation_, {}, outcome});
    }

  private:
    ScanHandOff* handOff_;
    int generation_;
};

ScanHandOff::ScanHandOff(Receiver receiver, ScanRunner::ThreadStarter startThread)
    : receiver_(std::move(receiver)), runner_(std::move(startThread)) {
    // Scan threads announce deliveries through a signal connected once here:
    // the queued call is then set up by Qt itself, and nothing of ours is
    // made on a scan thread and released on the UI thread.
    connect(this, &ScanHandOff::deliveryQueued, this, &ScanHandOff::takeDelivery,
            Qt::QueuedConnection);
}

ScanHandOff::~ScanHandOff() {
    runner_.stopAll();
}

Outcome<> ScanHandOff::startNewest(const ScanOptions& options) {
    const int generation = ++generation_;
    return runner_.startNewest([this, generation, options](const std::atomic<bool>& cancel) {
        Sink sink(this, generation);
        RoomScan(sink, cancel, options);
    });
}

void ScanHandOff::deliver(Delivery delivery) {
    {
        std::lock_guard lock(deliveriesMutex_);
        deliveries_.push_back(std::move(delivery));
    }
    // Rows travel through deliveries_ under a mutex of ours rather than
    // inside a queued functor: the notification then carries no data of ours,
    // and the handover is synchronised where ThreadSanitizer can check it
    // (Qt's event queue is not instrumented, so it cannot).
    emit deliveryQueued(QPrivateSignal());
}

void ScanHandOff::takeDelivery() {
    Delivery delivery;
    {
        std::lock_guard lock(deliveriesMutex_);
        if (deliveries_.empty()) {
            return;
        }
        delivery = std::move(deliveries_.front());
        deliveries_.pop_front();
    }
    if (delivery.generation != generation_) {
        return;  // an older scan's, ended or cancelled since
    }
    if (delivery.outcome) {
        receiver_.finish(*delivery.outcome);
    } else {
        receiver_.rows(std::move(delivery.rows));
    }
}

}  // namespace kivo
