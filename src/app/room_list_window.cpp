#include "app/room_list_window.h"

#include <QConcatenateTablesProxyModel>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QToolButton>

#include "app/browser_store.h"
#include "app/desktop_notifier.h"
#include "app/offline_favourites_model.h"
#include "app/player_controller.h"
#include "app/qt_text.h"
#include "app/room_filter_model.h"
#include "app/room_list_actions.h"
#include "app/room_list_model.h"
#include "app/room_roles.h"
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
// At most this many notifications for one scan: a site listing every
// favourite at once should not bury the desktop.
constexpr int maxAlertsPerScan = 5;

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
    header->resizeSection(columnIndex(RoomColumn::ordinal), 100);
    header->resizeSection(columnIndex(RoomColumn::name), 200);
    header->resizeSection(columnIndex(RoomColumn::address), 1);
    // A header click selects a column in a table view; here it only sorts.
    QObject::disconnect(header, &QHeaderView::sectionPressed, nullptr, nullptr);
    QObject::disconnect(header, &QHeaderView::sectionEntered, nullptr, nullptr);
}

// Typing a character into the list starts a search.
bool startsASearch(const QKeyEvent& key) {
    const Qt::KeyboardModifiers held = key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    return held == Qt::NoModifier && !key.text().isEmpty() && key.text().at(0).isPrint() &&
           key.key() != Qt::Key_Space;
}

}  // namespace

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
    buildControls();
    buildSearchStrip();
    new BackgroundDrag(this);
    notifier_ = new DesktopNotifier(this);
    connect(notifier_, &DesktopNotifier::activated, this, &RoomListWindow::playFavourite);
    actions_ = new RoomListActions(this);
    connectStore();

    centreOnPrimaryScreen(*this, outerSize);
    restorePlace(*this, store_->settings().roomListWindow, /*withSize=*/false);

    onRoomListWindowCreated();
}

// The scans stop with scans_, the member destroyed first.
RoomListWindow::~RoomListWindow() = default;

void RoomListWindow::buildControls() {
    const int top = searchStripHeight;
    rooms_ = new RoomListModel(this);
    offline_ = new OfflineFavouritesModel(this);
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
    roomList_->installEventFilter(this);

    setUpColumnHeader(roomList_->horizontalHeader());
    connect(roomList_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &RoomListWindow::cycleSort);

    connect(roomList_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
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

    auto* refreshKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(refreshKey, &QShortcut::activated, this, &RoomListWindow::onRefreshClicked);

    autoRefresh_.setTimerType(Qt::CoarseTimer);
    // Never two scans at once: a scan still running lets this turn pass.
    connect(&autoRefresh_, &QTimer::timeout, this, [this] {
        if (!scanRunning_) {
            onRefreshClicked();
        }
    });
}

void RoomListWindow::buildSearchStrip() {
    searchField_ = new QLineEdit(this);
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setGeometry(3, 8, 202, 24);
    searchField_->setPlaceholderText(QStringLiteral("查找房间号或名称 (Ctrl+F)"));
    searchField_->setClearButtonEnabled(true);
    searchField_->installEventFilter(this);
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
    connect(favouritesOnlyButton_, &QToolButton::toggled, this, &RoomListWindow::setFavouritesOnly);

    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(shown_, signal, this, &RoomListWindow::updateShownCount);
    }
    connect(shown_, &QAbstractItemModel::modelReset, this, &RoomListWindow::updateShownCount);
    connect(shown_, &QAbstractItemModel::layoutChanged, this, &RoomListWindow::updateShownCount);
    setTabOrder(searchField_, roomList_);
    setTabOrder(roomList_, refreshButton_);
}

void RoomListWindow::connectStore() {
    const BrowserSettings settings = store_->settings();
    connect(store_, &BrowserStore::favouritesChanged, this, &RoomListWindow::showFavourites);
    showFavourites();
    searchField_->setText(QString::fromStdString(settings.filter));
    setFavouritesOnly(settings.favouritesOnly);
    store_->settings().sort = settings.sort;
    applySort();
    setRefreshMinutes(settings.refreshMinutes);
}

void RoomListWindow::showFavourites() {
    QSet<QString> sids;
    for (const Favourite& favourite : store_->state().favourites) {
        sids.insert(QString::fromStdString(favourite.sid));
    }
    shown_->setFavourites(std::move(sids));
    updateOfflineFavourites();
}

void RoomListWindow::onRoomListWindowCreated() {
    rooms_->clear();
    listedSids_.clear();
    applyVisualStyle(2);
    startScan();
}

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
            if (shown.isValid()) {
                roomList_->selectionModel()->setCurrentIndex(
                    shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
            reselectAddress_.clear();
            return;
        }
    }
}

void RoomListWindow::applyFinish(const ScanOutcome& outcome) {
    scanRunning_ = false;
    reselectAddress_.clear();
    roomList_->viewport()->unsetCursor();
    lastScanSids_ = listedSids_;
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
    updateOfflineFavourites();
    setStatus(scanStatusText(outcome, rooms_->rowCount()),
              outcome.succeeded() ? Text() : outcome.failureReason);
    emit scanFinished();
}

void RoomListWindow::alertNewlyListed() {
    if (alertBaseline_) {
        int alerts = 0;
        for (const Favourite& favourite : store_->state().favourites) {
            if (listedSids_.contains(favourite.sid) && !alertBaseline_->contains(favourite.sid) &&
                alerts++ < maxAlertsPerScan) {
                notifier_->notify(
                    QString::fromStdString(favourite.name) + QStringLiteral(" 开播了"),
                    QStringLiteral("点击打开这个房间"), QString::fromStdString(favourite.sid));
            }
        }
    }
    alertBaseline_ = listedSids_;
}

void RoomListWindow::updateOfflineFavourites() {
    std::vector<Favourite> offline;
    for (const Favourite& favourite : store_->state().favourites) {
        // While a scan runs, the rooms of the one before still count as listed.
        const bool listed = listedSids_.contains(favourite.sid) ||
                            (scanRunning_ && lastScanSids_.contains(favourite.sid));
        if (!listed) {
            offline.push_back(favourite);
        }
    }
    offline_->setRooms(std::move(offline));
}

void RoomListWindow::updateShownCount() {
    const bool filtered = shown_->favouritesOnly() || !shown_->searchText().trimmed().isEmpty();
    shownCount_->setText(
        filtered ? QStringLiteral("显示 %1 / %2").arg(shown_->rowCount()).arg(rooms_->rowCount())
                 : QString());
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
    const QModelIndex source = allRooms_->mapToSource(shown_->mapToSource(selected.first()));
    if (source.model() == rooms_) {
        PlayableRoom room{rooms_->cellText(source.row(), RoomColumn::address),
                          rooms_->cellText(source.row(), RoomColumn::name),
                          {}};
        room.sid = roomNumber({{}, room.name, {}});
        return room;
    }
    if (source.model() == offline_) {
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
    setStatus(playingStatusPrefix + room.name);
    store_->recordPlay({gbkToUtf8(room.address), gbkToUtf8(room.name), secondsNow()});
    player_->play(room.address, room.name);
}

void RoomListWindow::playFavourite(const QString& sid) {
    const std::string number = sid.toStdString();
    for (int row = 0; row < rooms_->rowCount(); ++row) {
        const Text name = rooms_->cellText(row, RoomColumn::name);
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
    if (!room || room->sid.empty()) {
        return;
    }
    store_->toggleFavourite({room->sid, gbkToUtf8(room->address), gbkToUtf8(room->name), 0});
}

void RoomListWindow::setFavouritesOnly(bool only) {
    shown_->setFavouritesOnly(only);
    store_->settings().favouritesOnly = only;
    favouritesOnlyButton_->setChecked(only);
    if (actions_ != nullptr) {
        actions_->favouritesOnly()->setChecked(only);
    }
    updateShownCount();
}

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
    header->setSortIndicatorShown(sort.column >= 0);
    header->setSortIndicator(sort.column, order);
}

void RoomListWindow::focusSearch() {
    searchField_->setFocus(Qt::ShortcutFocusReason);
    searchField_->selectAll();
}

void RoomListWindow::setRefreshMinutes(int minutes) {
    if (!isRefreshInterval(minutes)) {
        minutes = 0;
    }
    store_->settings().refreshMinutes = minutes;
    if (minutes == 0) {
        autoRefresh_.stop();
    } else {
        autoRefresh_.start(minutes * refreshMinuteMs_);
    }
    if (actions_ != nullptr) {
        actions_->showRefreshMinutes(minutes);
    }
}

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
        if (key->key() == Qt::Key_Escape && !searchField_->text().isEmpty()) {
            searchField_->clear();
            return true;
        }
        if (startsASearch(*key)) {
            searchField_->setFocus(Qt::OtherFocusReason);
            searchField_->insert(key->text());
            return true;
        }
    }
    return false;
}

void RoomListWindow::closeEvent(QCloseEvent* event) {
    store_->settings().roomListWindow = placeOf(*this);
    QWidget::closeEvent(event);
}

void RoomListWindow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = actions_->makeMenu(this);
    menu->popup(event->reason() == QContextMenuEvent::Mouse
                    ? event->globalPos()
                    : roomList_->mapToGlobal(roomList_->rect().center()));
    event->accept();
}

}  // namespace kivo
