/*
 * Runs the room list window: rooms_ with the listed rooms and offline_ with favourites that are
 * not listed are joined in allRooms_, then filtered and sorted by shown_ for the table. scans_
 * delivers each batch of rows to applyRows and the end of a scan to applyFinish, and every refresh
 * empties the list before a new scan starts. selectedRoom maps a selection back through both
 * proxies to a playable room, and playRoom records the play in the history and hands the room to
 * the player.
 */
#include "app/room_list_window.h"

#include <QConcatenateTablesProxyModel>
#include <QFontDatabase>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>

#include "app/browser_store.h"
#include "app/desktop_notifier.h"
#include "app/offline_favourites_model.h"
#include "app/player_controller.h"
#include "app/qt_text.h"
#include "app/room_filter_model.h"
#include "app/room_list_actions.h"
#include "app/room_list_model.h"
#include "app/visual_style.h"
#include "app/window_input.h"
#include "app/window_placement.h"
#include "text/codepage.h"

namespace kivo {
namespace {

// "KIVO LIVE直播 zelmora BY:tavrin"
const Text windowTitleText = "KIVO LIVE\xd6\xb1\xb2\xa5 zelmora BY:tavrin";
// "刷新"
const Text refreshText = "\xcb\xa2\xd0\xc2";

// CustomizeWindowHint turns off the default decorations, so only the listed hints appear: a title,
// a system menu, minimise and close, but no maximise on this fixed-size window.
constexpr Qt::WindowFlags fixedFrameFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

// Column widths from RoomColumn; a header click sorts (cycleSort) and
// selects nothing.
void setUpColumnHeader(QHeaderView* header) {
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(1);  // the address column is one pixel wide
    // The address column is one pixel wide but stays in the model, because playing and reselection
    // read it.
    header->resizeSection(columnIndex(RoomColumn::ordinal), 100);
    header->resizeSection(columnIndex(RoomColumn::name), 200);
    header->resizeSection(columnIndex(RoomColumn::address), 1);
    // A header click selects a column in a table view; here it only sorts.
    QObject::disconnect(header, &QHeaderView::sectionPressed, nullptr, nullptr);
    QObject::disconnect(header, &QHeaderView::sectionEntered, nullptr, nullptr);
}

}  // namespace

// A null store or player makes the window own a new one. store_ and player_ read ownStore_ and
// ownPlayer_, so those must be declared first. scans_ calls applyRows for each batch and
// applyFinish once at the end.
RoomListWindow::RoomListWindow(ScanOptions scanOptions, PlayerController* player,
                               BrowserStore* store, QWidget* parent)
    : QWidget(parent, fixedFrameFlags),
      scanOptions_(std::move(scanOptions)),
      ownStore_(store == nullptr ? std::make_unique<BrowserStore>() : nullptr),
      store_(store == nullptr ? ownStore_.get() : store),
      ownPlayer_(player == nullptr ? std::make_unique<PlayerController>() : nullptr),
      player_(player == nullptr ? ownPlayer_.get() : player),
      scans_({[this](std::vector<RoomRow> rows) { applyRows(std::move(rows)); },
              [this](const ScanOutcome& outcome) { applyFinish(outcome); }},
             scanOptions_.startThread) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(toQString(windowTitleText));
    setWindowIcon(QIcon(QStringLiteral(":/kivo/kivo-icon.png")));
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFixedSize(clientSize);
    // Order matters: buildControls makes shown_ and roomList_, which buildSearchStrip wires up;
    // actions_ exists before connectStore, so the restored settings reach the menu's check marks.
    buildControls();
    buildSearchStrip();
    new BackgroundDrag(this);
    notifier_ = new DesktopNotifier(this);
    connect(notifier_, &DesktopNotifier::activated, this, &RoomListWindow::playFavourite);
    actions_ = new RoomListActions(this);
    connectStore();

    centreOnPrimaryScreen(*this, outerSize);
    // A saved place overrides the centring, and the fixed size is kept.
    restorePlace(*this, store_->settings().roomListWindow, /*withSize=*/false);

    // The first scan starts only after everything it updates is built and connected.
    onRoomListWindowCreated();
}

// The scans stop with scans_, the member destroyed first.
RoomListWindow::~RoomListWindow() = default;

void RoomListWindow::buildControls() {
    const int top = searchStripHeight;
    rooms_ = new RoomListModel(this);
    offline_ = new OfflineFavouritesModel(this);
    // Listed rooms come first and offline favourites after them, as one model that shown_ filters
    // and sorts.
    allRooms_ = new QConcatenateTablesProxyModel(this);
    allRooms_->addSourceModel(rooms_);
    allRooms_->addSourceModel(offline_);
    shown_ = new RoomFilterModel(this);
    shown_->setSourceModel(allRooms_);
    roomList_ = new QTableView(this);
    roomList_->setObjectName(QStringLiteral("roomList"));
    roomList_->setGeometry(3, top + 8, 302, 344);
    roomList_->setModel(shown_);
    roomList_->setShowGrid(true);
    roomList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    roomList_->setSelectionMode(QAbstractItemView::SingleSelection);
    roomList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    roomList_->setSortingEnabled(false);
    roomList_->setWordWrap(false);
    roomList_->setTabKeyNavigation(false);
    roomList_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    roomList_->setLineWidth(1);
    roomList_->setFocusPolicy(Qt::StrongFocus);
    roomList_->setIconSize(QSize(12, 12));
    roomList_->verticalHeader()->hide();
    roomList_->verticalHeader()->setDefaultSectionSize(roomList_->fontMetrics().height() + 4);
    QPalette listPalette = roomList_->palette();
    listPalette.setColor(QPalette::Base, Qt::white);
    listPalette.setColor(QPalette::Text, Qt::black);
    roomList_->setPalette(listPalette);
    // The list's key presses go through eventFilter, which handles Escape and type-to-search.
    roomList_->installEventFilter(this);

    setUpColumnHeader(roomList_->horizontalHeader());
    connect(roomList_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &RoomListWindow::cycleSort);

    connect(roomList_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // A double-click on empty space has an invalid index and plays nothing.
        if (index.isValid()) {
            onRoomDoubleClicked();
        }
    });
    new EnterActivates(roomList_, [this] { onRoomDoubleClicked(); });

    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    statusLabel_->setGeometry(8, top + 360, 200, 32);
    statusLabel_->setAlignment(Qt::AlignCenter);
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setWordWrap(false);
    statusLabel_->setAutoFillBackground(false);
    statusLabel_->setFocusPolicy(Qt::NoFocus);
    // A style sheet of its own keeps the red when the application's look changes.
    statusLabel_->setStyleSheet(
        QStringLiteral("QLabel { color: rgb(255, 0, 0); background: transparent; }"));

    refreshButton_ = new QPushButton(toQString(refreshText), this);
    refreshButton_->setObjectName(QStringLiteral("refreshButton"));
    refreshButton_->setGeometry(216, top + 360, 96, 32);
    refreshButton_->setAutoDefault(false);
    refreshButton_->setDefault(false);
    refreshButton_->setFocusPolicy(Qt::StrongFocus);
    connect(refreshButton_, &QPushButton::clicked, this, &RoomListWindow::onRefreshClicked);

    // F5 refreshes exactly as the button does.
    auto* refreshKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(refreshKey, &QShortcut::activated, this, &RoomListWindow::onRefreshClicked);

    // Intervals are whole minutes, so a coarse timer is precise enough.
    autoRefresh_.setTimerType(Qt::CoarseTimer);
    // Never two scans at once: a scan still running lets this turn pass.
    connect(&autoRefresh_, &QTimer::timeout, this, [this] {
        if (!scanRunning_) {
            onRefreshClicked();
        }
    });
}

void RoomListWindow::onRoomListWindowCreated() {
    rooms_->clear();
    listedSids_.clear();
    applyVisualStyle(2);
    startScan();
}

// The selected address is kept so applyRows can select the same room again when it reappears in
// the new listing. repaint draws the emptied list before the scan begins. The status shows a count
// only if the scan started, because a failed start has already set its own status through
// applyFinish.
void RoomListWindow::onRefreshClicked() {
    if (const std::optional<PlayableRoom> selected = selectedRoom()) {
        reselectAddress_ = selected->address;
    }
    rooms_->clear();
    listedSids_.clear();
    roomList_->repaint();
    if (startScan()) {
        setStatus(countStatusText(rooms_->rowCount()));
    }
}

bool RoomListWindow::startScan() {
    // scanRunning_ is set before the start so that applyFinish, called directly on a failed start,
    // clears it again. The busy cursor stays until applyFinish.
    scanRunning_ = true;
    roomList_->viewport()->setCursor(Qt::BusyCursor);
    const Outcome<> started = scans_.startNewest(scanOptions_);
    if (!started) {
        ScanOutcome outcome;
        outcome.failureReason = "cannot start the scan thread: " + started.reason();
        applyFinish(outcome);
    }
    return started.ok();
}

// Room numbers are recorded before the rows are added. Reselection checks only the rows of this
// batch, and only while nothing is selected, so a choice made during the scan is kept.
void RoomListWindow::applyRows(std::vector<RoomRow> rows) {
    const int first = rooms_->rowCount();
    for (const RoomRow& row : rows) {
        listedSids_.emplace(roomNumber(row));
    }
    rooms_->append(std::move(rows));
    if (reselectAddress_.empty() || roomList_->selectionModel()->hasSelection()) {
        return;
    }
    for (int row = first; row < rooms_->rowCount(); ++row) {
        if (rooms_->cellText(row, RoomColumn::address) == reselectAddress_) {
            const QModelIndex shown =
                shown_->mapFromSource(allRooms_->mapFromSource(rooms_->index(row, 0)));
            // If the filter hides the room, nothing is selected.
            if (shown.isValid()) {
                roomList_->selectionModel()->setCurrentIndex(
                    shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
            // The address is cleared once found, even when the room is hidden, so later batches
            // never select it.
            reselectAddress_.clear();
            return;
        }
    }
}

void RoomListWindow::applyFinish(const ScanOutcome& outcome) {
    scanRunning_ = false;
    reselectAddress_.clear();
    roomList_->viewport()->unsetCursor();
    // Copied before a refresh clears listedSids_, so during the next scan favourites listed in
    // this one are not shown as offline.
    lastScanSids_ = listedSids_;
    // Alerts and the store's listed rooms change only after a successful scan, so a failed or
    // cut-short scan raises no alerts.
    if (outcome.succeeded()) {
        std::vector<ListedRoom> listed;
        listed.reserve(static_cast<size_t>(rooms_->rowCount()));
        for (int row = 0; row < rooms_->rowCount(); ++row) {
            const Text name = rooms_->cellText(row, RoomColumn::name);
            listed.push_back({std::string(roomNumber({{}, name, {}})), gbkToUtf8(name)});
        }
        alertNewlyListed();
        store_->noteListedRooms(listed);
    }
    // Offline rows are recomputed after every scan, failed or not, and a failure reason appears as
    // the status tooltip.
    updateOfflineFavourites();
    setStatus(scanStatusText(outcome, rooms_->rowCount()),
              outcome.succeeded() ? Text() : outcome.failureReason);
    emit scanFinished();
}

void RoomListWindow::setStatus(const Text& status, const Text& toolTip) {
    statusLabel_->setText(toQString(status));
    statusLabel_->setToolTip(toQString(toolTip));
}

std::optional<PlayableRoom> RoomListWindow::selectedRoom() const {
    const QModelIndexList selected = roomList_->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    // The selection mode allows one row, so the first selected row is mapped back through shown_
    // and then allRooms_ to learn which source model holds it.
    const QModelIndex source = allRooms_->mapToSource(shown_->mapToSource(selected.first()));
    if (source.model() == rooms_) {
        PlayableRoom room{rooms_->cellText(source.row(), RoomColumn::address),
                          rooms_->cellText(source.row(), RoomColumn::name),
                          {}};
        room.sid = roomNumber({{}, room.name, {}});
        return room;
    }
    if (source.model() == offline_) {
        // An offline row has no listed cells, so the stored favourite's UTF-8 address and name are
        // converted to GBK like listed rows.
        const Favourite& favourite = offline_->room(source.row());
        return PlayableRoom{utf8ToGbk(favourite.address), utf8ToGbk(favourite.name), favourite.sid};
    }
    return std::nullopt;
}

void RoomListWindow::onRoomDoubleClicked() {
    // A double-click that hits no row plays nothing.
    if (const std::optional<PlayableRoom> room = selectedRoom()) {
        playRoom(*room);
    }
}

void RoomListWindow::playRoom(const PlayableRoom& room) {
    // The history stores UTF-8 text with the current time, while the status and the player get the
    // GBK text.
    setStatus(playingStatusPrefix + room.name);
    store_->recordPlay({gbkToUtf8(room.address), gbkToUtf8(room.name), secondsNow()});
    player_->play(room.address, room.name);
}

}  // namespace kivo
