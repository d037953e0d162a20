// The room list window: the list of rooms found on the site's home page, a
// red status line and a refresh button.
#pragma once

#include <QWidget>
#include <vector>

#include "app/scan_hand_off.h"
#include "scan/room_scan.h"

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
    int liveScanThreads() { return scans_.liveThreads(); }

    void onRefreshClicked();
    void onRoomDoubleClicked();

  signals:
    // The newest scan has written its status.
    void scanFinished();

  private:
    void buildControls();
    void onRoomListWindowCreated();
    // False when the scan could not start; its failure is then shown.
    bool startScan();
    void applyRows(std::vector<RoomRow> rows);
    void applyFinish(const ScanOutcome& outcome);
    void setStatus(const Text& status, const Text& toolTip = {});
    void playRow(int row);

    const ScanOptions scanOptions_;
    QTableView* roomList_ = nullptr;
    RoomListModel* rooms_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    bool scanRunning_ = false;
    // Last, so that its scans stop before anything they reach goes.
    ScanHandOff scans_;
};

}  // namespace kivo
