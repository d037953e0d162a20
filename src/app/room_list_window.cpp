#include "app/room_list_window.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>

#include "app/player_window.h"
#include "app/program_state.h"
#include "app/qt_text.h"
#include "app/room_list_model.h"
#include "app/visual_style.h"
#include "app/window_input.h"
#include "app/window_placement.h"

namespace kivo {
namespace {

// "KIVO LIVE直播 zelmora BY:tavrin"
const Text windowTitleText = "KIVO LIVE\xd6\xb1\xb2\xa5 zelmora BY:tavrin";
// "刷新"
const Text refreshText = "\xcb\xa2\xd0\xc2";

constexpr Qt::WindowFlags fixedFrameFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

// Column widths from RoomColumn; a header that selects nothing when clicked.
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
    // A header click selects a column in a table view; here it changes nothing.
    QObject::disconnect(header, &QHeaderView::sectionPressed, nullptr, nullptr);
    QObject::disconnect(header, &QHeaderView::sectionEntered, nullptr, nullptr);
}

}  // namespace

RoomListWindow::RoomListWindow(ScanOptions scanOptions, QWidget* parent)
    : QWidget(parent, fixedFrameFlags),
      scanOptions_(std::move(scanOptions)),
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
    new BackgroundDrag(this);

    centreOnPrimaryScreen(*this, outerSize);

    onRoomListWindowCreated();
}

// The scans stop with scans_, the member destroyed first.
RoomListWindow::~RoomListWindow() = default;

void RoomListWindow::buildControls() {
    rooms_ = new RoomListModel(this);
    roomList_ = new QTableView(this);
    roomList_->setObjectName(QStringLiteral("roomList"));
    roomList_->setGeometry(3, 8, 302, 344);
    roomList_->setModel(rooms_);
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
    roomList_->verticalHeader()->hide();
    roomList_->verticalHeader()->setDefaultSectionSize(roomList_->fontMetrics().height() + 4);
    QPalette listPalette = roomList_->palette();
    listPalette.setColor(QPalette::Base, Qt::white);
    listPalette.setColor(QPalette::Text, Qt::black);
    roomList_->setPalette(listPalette);

    setUpColumnHeader(roomList_->horizontalHeader());

    connect(roomList_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            onRoomDoubleClicked();
        }
    });
    new EnterActivates(roomList_, [this] { onRoomDoubleClicked(); });

    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    statusLabel_->setGeometry(8, 360, 200, 32);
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
    refreshButton_->setGeometry(216, 360, 96, 32);
    refreshButton_->setAutoDefault(false);
    refreshButton_->setDefault(false);
    refreshButton_->setFocusPolicy(Qt::StrongFocus);
    connect(refreshButton_, &QPushButton::clicked, this, &RoomListWindow::onRefreshClicked);

    auto* refreshKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(refreshKey, &QShortcut::activated, this, &RoomListWindow::onRefreshClicked);
}

void RoomListWindow::onRoomListWindowCreated() {
    rooms_->clear();
    applyVisualStyle(2);
    startScan();
}

void RoomListWindow::onRefreshClicked() {
    rooms_->clear();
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
    rooms_->append(std::move(rows));
}

void RoomListWindow::applyFinish(const ScanOutcome& outcome) {
    scanRunning_ = false;
    roomList_->viewport()->unsetCursor();
    setStatus(scanStatusText(outcome, rooms_->rowCount()),
              outcome.succeeded() ? Text() : outcome.failureReason);
    emit scanFinished();
}

void RoomListWindow::setStatus(const Text& status, const Text& toolTip) {
    statusLabel_->setText(toQString(status));
    statusLabel_->setToolTip(toQString(toolTip));
}

void RoomListWindow::onRoomDoubleClicked() {
    const QModelIndexList selected = roomList_->selectionModel()->selectedRows();
    // A double-click that hits no row plays nothing.
    if (!selected.isEmpty()) {
        playRow(selected.first().row());
    }
}

void RoomListWindow::playRow(int row) {
    currentPlayUrl = rooms_->cellText(row, RoomColumn::address);
    currentRoomTitle = rooms_->cellText(row, RoomColumn::name);
    setStatus(playingStatusPrefix + currentRoomTitle);
    if (PlayerWindow* player = currentPlayerWindow()) {
        player->playCurrentRoom();
        player->show();  // a player got ready in the background shows now
        return;
    }
    auto* player = new PlayerWindow();
    setCurrentPlayerWindow(player);
    player->show();
}

}  // namespace kivo
