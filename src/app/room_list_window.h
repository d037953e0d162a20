// The room list window: the list of rooms found on the site's home page, a
// red status line and a refresh button; above the list a search field and
// the favourites-only switch. Favourites are marked in the list, the rooms
// played last are in its context menu, and an optional automatic refresh
// tells the desktop when a favourite appears.
#pragma once

#include <QTimer>
#include <QWidget>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/scan_hand_off.h"
#include "scan/room_scan.h"
#include "store/browser_state.h"

class QConcatenateTablesProxyModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;

namespace kivo {

class BrowserStore;
class DesktopNotifier;
class OfflineFavouritesModel;
class PlayerController;
class RoomFilterModel;
class RoomListActions;
class RoomListModel;

// A room the user can play: the texts playing it sets (GBK, as the list's
// cells), and its room number.
struct PlayableRoom {
    Text address;
    Text name;
    std::string sid;
};

class RoomListWindow : public QWidget {
    Q_OBJECT

  public:
    // Outer size with an ordinary frame, and the client size that gives it:
    // the list's layout with the search strip above it.
    static constexpr int searchStripHeight = 28;
    static constexpr QSize outerSize{319, 429 + searchStripHeight};
    static constexpr QSize clientSize{313, 403 + searchStripHeight};

    // scanOptions lets tests point the scan elsewhere; the program uses the
    // defaults (the site's home page). Rooms play through player;
    // favourites, history and settings come from store. Both must outlive
    // the window; without them the window has its own, a player without a
    // relay and a store in memory.
    explicit RoomListWindow(ScanOptions scanOptions = {}, PlayerController* player = nullptr,
                            BrowserStore* store = nullptr, QWidget* parent = nullptr);
    ~RoomListWindow() override;

    QTableView* roomList() const { return roomList_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QPushButton* refreshButton() const { return refreshButton_; }
    QLineEdit* searchField() const { return searchField_; }
    QToolButton* favouritesOnlyButton() const { return favouritesOnlyButton_; }
    // "显示 M / N" while a filter hides rows; empty otherwise.
    QLabel* shownCountLabel() const { return shownCount_; }
    // The scan's rows, in page order; the view shows them through shownRooms().
    RoomListModel* rooms() const { return rooms_; }
    RoomFilterModel* shownRooms() const { return shown_; }
    BrowserStore* store() const { return store_; }
    PlayerController* player() const { return player_; }
    RoomListActions* actions() const { return actions_; }
    // True while the newest scan has not ended.
    bool scanRunning() const { return scanRunning_; }
    int liveScanThreads() { return scans_.liveThreads(); }

    void onRefreshClicked();
    void onRoomDoubleClicked();

    // The room of the selected row, if one is selected.
    std::optional<PlayableRoom> selectedRoom() const;
    // Plays room as a double-click on its row does.
    void playRoom(const PlayableRoom& room);
    // Stars or unstars the selected room.
    void toggleSelectedFavourite();
    void setFavouritesOnly(bool only);
    // Sorts by column, ascending then descending; a third time, page order.
    void cycleSort(int column);
    void focusSearch();
    // 0 is off; otherwise one of refreshIntervals.
    void setRefreshMinutes(int minutes);
    // How long a minute of the automatic refresh lasts (tests shorten it).
    void setRefreshMinuteMs(int ms);
    QTimer* autoRefreshTimer() { return &autoRefresh_; }
    DesktopNotifier* notifier() const { return notifier_; }

  signals:
    // The newest scan has written its status.
    void scanFinished();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildControls();
    void buildSearchStrip();
    void connectStore();
    void onRoomListWindowCreated();
    // False when the scan could not start; its failure is then shown.
    bool startScan();
    void applyRows(std::vector<RoomRow> rows);
    void applyFinish(const ScanOutcome& outcome);
    void setStatus(const Text& status, const Text& toolTip = {});
    void showFavourites();
    void updateOfflineFavourites();
    void updateShownCount();
    void alertNewlyListed();
    void playFavourite(const QString& sid);
    void applySort();

    const ScanOptions scanOptions_;
    std::unique_ptr<BrowserStore> ownStore_;
    BrowserStore* store_ = nullptr;
    std::unique_ptr<PlayerController> ownPlayer_;
    PlayerController* player_ = nullptr;
    QTableView* roomList_ = nullptr;
    RoomListModel* rooms_ = nullptr;
    OfflineFavouritesModel* offline_ = nullptr;
    QConcatenateTablesProxyModel* allRooms_ = nullptr;
    RoomFilterModel* shown_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QLabel* shownCount_ = nullptr;
    QToolButton* favouritesOnlyButton_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    RoomListActions* actions_ = nullptr;
    DesktopNotifier* notifier_ = nullptr;
    QTimer autoRefresh_;
    int refreshMinuteMs_ = 60'000;
    bool scanRunning_ = false;
    // Room numbers in the list now, and as the last finished scan left it.
    std::set<std::string> listedSids_;
    std::set<std::string> lastScanSids_;
    // What the last successful scan listed: a favourite not in it that a
    // later scan lists has appeared. Unset before the first.
    std::optional<std::set<std::string>> alertBaseline_;
    // The room selected before a refresh, selected again when it is listed.
    Text reselectAddress_;
    // Last, so that its scans stop before anything they reach goes.
    ScanHandOff scans_;
};

}  // namespace kivo
