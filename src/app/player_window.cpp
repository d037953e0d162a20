#include "app/player_window.h"

#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include "app/flash_playback.h"
#include "app/program_state.h"
#include "app/qt_text.h"
#include "app/visual_style.h"
#include "app/window_placement.h"
#include "flash/flash_page.h"

namespace kivo {
namespace {

// A browser with a thin sunken edge drawn inside its own rectangle, so that
// the view still covers the whole client area.
class EdgedWebView : public QWebEngineView {
  public:
    explicit EdgedWebView(QWidget* parent) : QWebEngineView(parent) {
        setContentsMargins(1, 1, 1, 1);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QWebEngineView::paintEvent(event);
        QPainter painter(this);
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.lineWidth = 1;
        frame.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
    }
};

}  // namespace

PlayerWindow::PlayerWindow(const QUrl& prepareFor)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
    setAttribute(Qt::WA_DeleteOnClose);
    resize(clientSize);

    webView_ = new EdgedWebView(this);
    webView_->setObjectName(QStringLiteral("webView"));
    webView_->setGeometry(QRect(QPoint(0, 0), clientSize));
    webView_->setFocusPolicy(Qt::StrongFocus);
    webView_->setAcceptDrops(true);
    flash_ = new FlashPlayback(webView_, playerRelay());
    webView_->setUrl(QUrl(QStringLiteral("about:blank")));
    connect(webView_->page(), &QWebEnginePage::renderProcessTerminated, this,
            &PlayerWindow::onPageProcessEnded);

    auto* fullScreenKey = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(fullScreenKey, &QShortcut::activated, this,
            [this] { setWindowState(windowState() ^ Qt::WindowFullScreen); });
    // F5 plays the room again, whatever the page shows (even a stopped player).
    auto* replayKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(replayKey, &QShortcut::activated, this, &PlayerWindow::playCurrentRoom);

    centreOnPrimaryScreen(*this, outerSize);

    onPlayerWindowCreated(prepareFor);
    onPlayerWindowResized();
}

void PlayerWindow::onPlayerWindowCreated(const QUrl& prepareFor) {
    applyVisualStyle(2);
    if (prepareFor.isEmpty()) {
        playCurrentRoom();
    } else {
        flash_->prepare(prepareFor);
    }
}

void PlayerWindow::playCurrentRoom() {
    sinceReplay_.invalidate();
    ++replayGeneration_;  // a replay still waiting is the user's now
    playRoom();
}

void PlayerWindow::playRoom() {
    setWindowTitle(toQString(currentRoomTitle));
    // The movie of the room before is silenced at once, whatever comes next.
    flash_->stop();
    // The address is passed on as stored; QUrl only decodes it for the engine.
    flash_->openRoom(QUrl(toQString(currentPlayUrl)));
}

void PlayerWindow::onPageProcessEnded(QWebEnginePage::RenderProcessTerminationStatus status,
                                      int exitCode) {
    if (status == QWebEnginePage::NormalTerminationStatus) {
        return;
    }
    PlayerStop stop;
    stop.end = status == QWebEnginePage::CrashedTerminationStatus  ? PageEnd::crashed
               : status == QWebEnginePage::KilledTerminationStatus ? PageEnd::killed
                                                                   : PageEnd::abnormal;
    stop.exitCode = exitCode;
    stop.roomAddress = toQString(currentPlayUrl).toStdString();
    stop.retrying = !sinceReplay_.isValid() || sinceReplay_.elapsed() > recrashWindowMs;
    const int end = ++replayGeneration_;
    // The movie's streams end with its page; the page goes up once the
    // engine is done with the one that ended.
    flash_->stop();
    QTimer::singleShot(0, this, [this, page = playerStoppedPage(stop)] {
        if (QWebEnginePage* renewed = flash_->renewPage()) {
            connect(renewed, &QWebEnginePage::renderProcessTerminated, this,
                    &PlayerWindow::onPageProcessEnded);
        }
        webView_->setHtml(QString::fromStdString(page), QUrl(QStringLiteral("about:blank")));
    });
    if (stop.retrying) {
        QTimer::singleShot(replayDelayMs, this, [this, end] {
            if (end == replayGeneration_) {
                sinceReplay_.start();
                playRoom();
            }
        });
    }
}

void PlayerWindow::onPlayerWindowResized() {
    // The browser always fills the client area exactly, never the outer size.
    webView_->setGeometry(rect());
}

void PlayerWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    onPlayerWindowResized();
}

void PlayerWindow::keyPressEvent(QKeyEvent* event) {
    // Keys reach the window only when the focused browser left them unhandled.
    if (event->key() == Qt::Key_Escape) {
        if (windowState() & Qt::WindowFullScreen) {
            setWindowState(windowState() & ~Qt::WindowFullScreen);
        } else {
            close();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace kivo
