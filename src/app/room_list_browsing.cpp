// The room list window's browsing: the search strip and its keys, the sort,
// the favourites with their view and alerts, the automatic refresh, the
// context menu and the window's place. The list, the scans and playing are
// in room_list_window.cpp.
#include <QConcatenateTablesProxyModel>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include "app/browser_store.h"
#include "app/desktop_notifier.h"
#include "app/offline_favourites_model.h"
#include "app/room_filter_model.h"
#include "app/room_list_actions.h"
#include "app/room_list_model.h"
#include "app/room_list_window.h"
#include "app/window_placement.h"
#include "text/codepage.h"

namespace kivo {
namespace {

// At most this many notifications for one scan: a site listing every
// favourite at once should not bury the desktop.
constexpr int maxAlertsPerScan = 5;

// Typing a character into the list starts a search.
bool startsASearch(const QKeyEvent& key) {
    // Shift and keypad are masked off, so capitals, shifted symbols and keypad digits still count
    // as typing, while Ctrl, Alt or Meta held makes it a shortcut. Space is printable but
    // excluded, so it never moves focus into the search field.
    const Qt::KeyboardModifiers held = key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    return held == Qt::NoModifier && !key.text().isEmpty() && key.text().at(0).isPrint() &&
           key.key() != Qt::Key_Space;
}

}  // namespace

void RoomListWindow::buildSearchStrip() {
    searchField_ = new QLineEdit(this);
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setGeometry(3, 8, 202, 24);
    searchField_->setPlaceholderText(QStringLiteral("查找房间号或名称 (Ctrl+F)"));
    searchField_->setClearButtonEnabled(true);
    // The window filters this field's keys in eventFilter: Escape clears the search and goes back
    // to the list, and Down moves into the list.
    searchField_->installEventFilter(this);
    // Each edit refilters at once and is also written to the settings, which is how connectStore
    // brings back the last search.
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        shown_->setSearchText(text);
        store_->settings().filter = text.toStdString();
    });

    shownCount_ = new QLabel(this);
    shownCount_->setObjectName(QStringLiteral("shownCount"));
    shownCount_->setGeometry(208, 8, 68, 24);
    shownCount_->setAlignment(Qt::AlignCenter);
    shownCount_->setFocusPolicy(Qt::NoFocus);

    favouritesOnlyButton_ = new QToolButton(this);
    favouritesOnlyButton_->setObjectName(QStringLiteral("favouritesOnly"));
    favouritesOnlyButton_->setGeometry(279, 8, 26, 24);
    favouritesOnlyButton_->setText(QStringLiteral("★"));
    favouritesOnlyButton_->setToolTip(QStringLiteral("只看收藏 (Ctrl+B)"));
    favouritesOnlyButton_->setCheckable(true);
    favouritesOnlyButton_->setFocusPolicy(Qt::TabFocus);
    // setFavouritesOnly checks this button again; QAbstractButton::setChecked with the state it
    // already has emits nothing, so the toggle does not loop.
    connect(favouritesOnlyButton_, &QToolButton::toggled, this, &RoomListWindow::setFavouritesOnly);

    // Inserts, removals, resets and layout changes (a new sort) all change shown_->rowCount(), so
    // each one refreshes the count text.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(shown_, signal, this, &RoomListWindow::updateShownCount);
    }
    connect(shown_, &QAbstractItemModel::modelReset, this, &RoomListWindow::updateShownCount);
    connect(shown_, &QAbstractItemModel::layoutChanged, this, &RoomListWindow::updateShownCount);
    setTabOrder(searchField_, roomList_);
    setTabOrder(roomList_, refreshButton_);
}

void RoomListWindow::connectStore() {
    // The settings are copied first because setting the text and the favourites-only state writes
    // back into the settings while the restore is still running.
    const BrowserSettings settings = store_->settings();
    connect(store_, &BrowserStore::favouritesChanged, this, &RoomListWindow::showFavourites);
    showFavourites();
    searchField_->setText(QString::fromStdString(settings.filter));
    setFavouritesOnly(settings.favouritesOnly);
    store_->settings().sort = settings.sort;
    // applySort reads the sort from the settings, so the saved sort is put back there before it is
    // applied.
    applySort();
    // setRefreshMinutes also turns an unaccepted saved interval into 0 and stores that.
    setRefreshMinutes(settings.refreshMinutes);
}

// Runs on every favourites change: the filter model gets the new set of room numbers, and the
// offline rows are worked out again because they depend on the same list.
void RoomListWindow::showFavourites() {
    QSet<QString> sids;
    for (const Favourite& favourite : store_->state().favourites) {
        sids.insert(QString::fromStdString(favourite.sid));
    }
    shown_->setFavourites(std::move(sids));
    updateOfflineFavourites();
}

// Favourites missing from the listing become rows of offline_, which the concatenated model shows
// after the listed rooms.
void RoomListWindow::updateOfflineFavourites() {
    std::vector<Favourite> offline;
    for (const Favourite& favourite : store_->state().favourites) {
        // While a scan runs, the rooms of the one before still count as listed.
        const bool listed = listedSids_.contains(favourite.sid) ||
                            (scanRunning_ && lastScanSids_.contains(favourite.sid));
        // A favourite found in neither set is offline, and it keeps the name and address that were
        // stored with it.
        if (!listed) {
            offline.push_back(favourite);
        }
    }
    offline_->setRooms(std::move(offline));
}

void RoomListWindow::updateShownCount() {
    // The count appears only when a filter can hide rows. With favourites-only on, 3 rows shown
    // and 120 listed, the label reads 3 / 120; with no filter it is empty.
    const bool filtered = shown_->favouritesOnly() || !shown_->searchText().trimmed().isEmpty();
    shownCount_->setText(
        filtered ? QStringLiteral("显示 %1 / %2").arg(shown_->rowCount()).arg(rooms_->rowCount())
                 : QString());
}

void RoomListWindow::alertNewlyListed() {
    // With no baseline yet, the first finished scan only records one, so favourites already listed
    // at start-up raise no alert.
    if (alertBaseline_) {
        int alerts = 0;
        for (const Favourite& favourite : store_->state().favourites) {
            // The counter is tested last, so it only grows for newly listed favourites. With 7 new
            // ones, the first 5 in favourite order alert and the other 2 stay silent.
            if (listedSids_.contains(favourite.sid) && !alertBaseline_->contains(favourite.sid) &&
                alerts++ < maxAlertsPerScan) {
                notifier_->notify(
                    QString::fromStdString(favourite.name) + QStringLiteral(" 开播了"),
                    QStringLiteral("点击打开这个房间"), QString::fromStdString(favourite.sid));
            }
        }
    }
    // The baseline is replaced after every successful scan, so a favourite alerts again only after
    // it drops out of one listing and comes back.
    alertBaseline_ = listedSids_;
}

// Called with the room number from an activated notification. A matching row in the current
// listing is played with its listed address; otherwise the stored favourite's address and name are
// converted to GBK. If neither matches, nothing plays.
void RoomListWindow::playFavourite(const QString& sid) {
    const std::string number = sid.toStdString();
    for (int row = 0; row < rooms_->rowCount(); ++row) {
        const Text name = rooms_->cellText(row, RoomColumn::name);
        // roomNumber takes a RoomRow, so a row holding only the name is built for the comparison.
        if (roomNumber({{}, name, {}}) == number) {
            playRoom({rooms_->cellText(row, RoomColumn::address), name, number});
            return;
        }
    }
    if (const Favourite* favourite = findFavourite(store_->state(), number)) {
        playRoom({utf8ToGbk(favourite->address), utf8ToGbk(favourite->name), number});
    }
}

void RoomListWindow::toggleSelectedFavourite() {
    const std::optional<PlayableRoom> room = selectedRoom();
    // A row without a room number cannot be a favourite. The favourite is stored in UTF-8, with 0
    // as its last field.
    if (!room || room->sid.empty()) {
        return;
    }
    store_->toggleFavourite({room->sid, gbkToUtf8(room->address), gbkToUtf8(room->name), 0});
}

// Keeps the filter, the settings, the button and the menu action in step. It is reached from the
// button, the menu action and connectStore, and actions_ may still be null during construction.
void RoomListWindow::setFavouritesOnly(bool only) {
    shown_->setFavouritesOnly(only);
    store_->settings().favouritesOnly = only;
    favouritesOnlyButton_->setChecked(only);
    if (actions_ != nullptr) {
        actions_->favouritesOnly()->setChecked(only);
    }
    updateShownCount();
}

// Clicking one column three times sorts it ascending, then descending, then goes back to the
// default ListSort. Clicking a different column always starts that column ascending.
void RoomListWindow::cycleSort(int column) {
    ListSort& sort = store_->settings().sort;
    if (sort.column != column) {
        sort = {column, false};
    } else if (!sort.descending) {
        sort.descending = true;
    } else {
        sort = {};
    }
    applySort();
}

void RoomListWindow::applySort() {
    const ListSort sort = store_->settings().sort;
    const Qt::SortOrder order = sort.descending ? Qt::DescendingOrder : Qt::AscendingOrder;
    shown_->sort(sort.column, order);
    QHeaderView* header = roomList_->horizontalHeader();
    // The header arrow shows only for a real column, so the default sort shows no arrow.
    header->setSortIndicatorShown(sort.column >= 0);
    header->setSortIndicator(sort.column, order);
}

void RoomListWindow::focusSearch() {
    searchField_->setFocus(Qt::ShortcutFocusReason);
    // Selecting the whole text lets new typing replace the old search.
    searchField_->selectAll();
}

// An interval that isRefreshInterval rejects becomes 0, which means off, and the corrected value
// is what gets stored. With refreshMinuteMs_ at 60000, 5 minutes arms a 300000 ms timer.
void RoomListWindow::setRefreshMinutes(int minutes) {
    if (!isRefreshInterval(minutes)) {
        minutes = 0;
    }
    store_->settings().refreshMinutes = minutes;
    if (minutes == 0) {
        autoRefresh_.stop();
    } else {
        // QTimer::start restarts a running timer, so any change to the interval starts the
        // countdown again.
        autoRefresh_.start(minutes * refreshMinuteMs_);
    }
    if (actions_ != nullptr) {
        actions_->showRefreshMinutes(minutes);
    }
}

// Changes how long one minute lasts and re-arms the timer with the stored minutes, so the new
// length takes effect at once.
void RoomListWindow::setRefreshMinuteMs(int ms) {
    refreshMinuteMs_ = ms;
    setRefreshMinutes(store_->settings().refreshMinutes);
}

bool RoomListWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == searchField_) {
        if (key->key() == Qt::Key_Escape) {
            searchField_->clear();
            roomList_->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (key->key() == Qt::Key_Down) {
            roomList_->setFocus(Qt::OtherFocusReason);
            return true;
        }
        return false;
    }
    if (watched == roomList_) {
        // In the list, Escape is taken only while a search is active; otherwise it goes on to the
        // view.
        if (key->key() == Qt::Key_Escape && !searchField_->text().isEmpty()) {
            searchField_->clear();
            return true;
        }
        // The first typed character moves focus to the field and is inserted there, so it is not
        // lost and the search starts with it.
        if (startsASearch(*key)) {
            searchField_->setFocus(Qt::OtherFocusReason);
            searchField_->insert(key->text());
            return true;
        }
    }
    return false;
}

void RoomListWindow::contextMenuEvent(QContextMenuEvent* event) {
    // A menu is made afresh for each popup so its texts match the current selection and history. A
    // menu opened from the keyboard appears at the centre of the list rather than at the mouse.
    QMenu* menu = actions_->makeMenu(this);
    menu->popup(event->reason() == QContextMenuEvent::Mouse
                    ? event->globalPos()
                    : roomList_->mapToGlobal(roomList_->rect().center()));
    event->accept();
}

void RoomListWindow::closeEvent(QCloseEvent* event) {
    // The position is saved before the close; WA_DeleteOnClose then deletes the window.
    store_->settings().roomListWindow = placeOf(*this);
    QWidget::closeEvent(event);
}

}  // namespace kivo
