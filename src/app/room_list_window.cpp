#include "app/room_list_window.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QWindow>
#include <memory>

#include "app/player_window.h"
#include "app/program_state.h"
#include "app/qt_text.h"
#include "app/room_list_model.h"
#include "app/visual_style.h"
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

// Hands a scan's results to the window on the UI thread. The window outlives
// every sink: its destructor stops and joins the scans first.
class RoomListWindow::Sink : public RoomSink {
  public:
    Sink(RoomListWindow* window, int generation) : window_(window), generation_(generation) {}

    void appendRows(std::vector<RoomRow> rows) override {
        window_->deliver({generation_, std::move(rows), std::nullopt});
    }
    void finish(const ScanOutcome& outcome) override {
        window_->deliver({generation_, {}, outcome});
    }

  private:
    RoomListWindow* window_;
    int generation_;
};

RoomListWindow::RoomListWindow(ScanOptions scanOptions, QWidget* parent)
    : QWidget(parent, fixedFrameFlags),
      scanOptions_(std::move(scanOptions)),
      runner_(scanOptions_.startThread) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(toQString(windowTitleText));
    setWindowIcon(QIcon(QStringLiteral(":/kivo/kivo-icon.png")));
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFixedSize(clientSize);
    buildControls();
    // Scan threads announce deliveries through a signal connected once here:
    // the queued call is then set up by Qt itself, and nothing of ours is
    // made on a scan thread and released on the UI thread.
    connect(this, &RoomListWindow::deliveryQueued, this, &RoomListWindow::takeDelivery,
            Qt::QueuedConnection);

    centreOnPrimaryScreen(*this, outerSize);

    onRoomListWindowCreated();
}

RoomListWindow::~RoomListWindow() {
    // No scan may outlive the window it writes to.
    runner_.stopAll();
}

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
    roomList_->installEventFilter(this);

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
    ++generation_;
    scanRunning_ = true;
    roomList_->viewport()->setCursor(Qt::BusyCursor);
    const int generation = generation_;
    const Outcome<> started = runner_.startNewest(
        [this, generation, options = scanOptions_](const std::atomic<bool>& cancel) {
            Sink sink(this, generation);
            RoomScan(sink, cancel, options);
        });
    if (!started) {
        ScanOutcome outcome;
        outcome.failureReason = "cannot start the scan thread: " + started.reason();
        applyFinish(generation, outcome);
    }
    return started.ok();
}

void RoomListWindow::deliver(Delivery delivery) {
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

void RoomListWindow::takeDelivery() {
    Delivery delivery;
    {
        std::lock_guard lock(deliveriesMutex_);
        if (deliveries_.empty()) {
            return;
        }
        delivery = std::move(deliveries_.front());
        deliveries_.pop_front();
    }
    if (delivery.outcome) {
        applyFinish(delivery.generation, *delivery.outcome);
    } else {
        applyRows(delivery.generation, std::move(delivery.rows));
    }
}

void RoomListWindow::applyRows(int generation, std::vector<RoomRow> rows) {
    if (generation == generation_) {
        rooms_->append(std::move(rows));
    }
}

void RoomListWindow::applyFinish(int generation, const ScanOutcome& outcome) {
    if (generation != generation_) {
        return;
    }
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

void RoomListWindow::mousePressEvent(QMouseEvent* event) {
    // Dragging by the window's own background moves it; controls keep their clicks.
    if (event->button() != Qt::LeftButton || childAt(event->position().toPoint()) != nullptr) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
        return;
    }
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void RoomListWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragOffset_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *dragOffset_);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void RoomListWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragOffset_.reset();
    QWidget::mouseReleaseEvent(event);
}

bool RoomListWindow::eventFilter(QObject* watched, QEvent* event) {
    // Enter on a selected row plays it, as a double-click does.
    if (watched == roomList_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            onRoomDoubleClicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kivo
