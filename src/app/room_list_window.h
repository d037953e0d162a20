// The room list window: the list of rooms found on the site's home page, a
// red status line and a refresh button.
#pragma once

#include <QPoint>
#include <QWidget>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "scan/room_scan.h"
#include "scan/scan_runner.h"

class QLabel;
class QPushButton;
class QTableView;

namespace kivo {

class RoomListModel;

class RoomListWindow : public QWidget {
    Q_OBJECT

  public:
    // Outer size with an ordinary frame, and the client size that gives it.
    static constexpr QSize outerSize{319, 429};
    static constexpr QSize clientSize{313, 403};

    // scanOptions lets tests point the scan elsewhere; the program uses the
    // defaults (the site's home page).
    explicit RoomListWindow(ScanOptions scanOptions = {}, QWidget* parent = nullptr);
    ~RoomListWindow() override;

    QTableView* roomList() const { return roomList_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QPushButton* refreshButton() const { return refreshButton_; }
    RoomListModel* rooms() const { return rooms_; }
    // True while the newest scan has not ended.
    bool scanRunning() const { return scanRunning_; }
    int liveScanThreads() { return runner_.liveThreads(); }

    void onRefreshClicked();
    void onRoomDoubleClicked();

  signals:
    // The newest scan has written its status.
    void scanFinished();
    // A scan thread has queued a delivery (emitted on that thread).
    void deliveryQueued(QPrivateSignal);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    // UI thread: applies the oldest queued delivery.
    void takeDelivery();
    void buildControls();
    void onRoomListWindowCreated();
    // False when the scan could not start; its failure is then shown.
    bool startScan();
    void applyRows(int generation, std::vector<RoomRow> rows);
    void applyFinish(int generation, const ScanOutcome& outcome);
    void setStatus(const Text& status, const Text& toolTip = {});
    void playRow(int row);

    const ScanOptions scanOptions_;
    QTableView* roomList_ = nullptr;
    RoomListModel* rooms_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    // Only the scan started last may write; every clear starts a new generation.
    int generation_ = 0;
    bool scanRunning_ = false;
    std::optional<QPoint> dragOffset_;  // set while dragging by the background
    // Deliveries in the order the scans made them; declared before runner_
    // so that they outlive every scan thread.
    std::mutex deliveriesMutex_;
    std::deque<Delivery> deliveries_;
    ScanRunner runner_;
};

}  // namespace kivo
