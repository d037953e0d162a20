#include "app/player_window.h"

#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QUrl>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <algorithm>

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

PlayerWindow::PlayerWindow(const ProgramState& state, const QUrl& prepareFor)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      state_(state) {
    setAttribute(Qt::WA_DeleteOnClose);
    resize(clientSize);

    webView_ = new EdgedWebView(this);
    webView_->setObjectName(QStringLiteral("webView"));
    webView_->setGeometry(QRect(QPoint(0, 0), clientSize));
    webView_->setFocusPolicy(Qt::StrongFocus);
    webView_->setAcceptDrops(true);
    flash_ = new FlashPlayback(webView_, state_.relay);
    webView_->setUrl(QUrl(QStringLiteral("about:blank")));
    connect(webView_->page(), &QWebEnginePage::renderProcessTerminated, this,
            &PlayerWindow::onPageProcessEnded);

    addKeys();
    // A movie's player comes up after its page has loaded.
    connect(webView_, &QWebEngineView::loadFinished, this, [this] {
        if (volume_ != 100) {
            QTimer::singleShot(1000, this, &PlayerWindow::applyVolume);
        }
    });

    centreOnPrimaryScreen(*this, outerSize);

    onPlayerWindowCreated(prepareFor);
    onPlayerWindowResized();
}

void PlayerWindow::addKeys() {
    auto key = [this](QKeySequence sequence, auto run) {
        auto* shortcut = new QShortcut(sequence, this);
        connect(shortcut, &QShortcut::activated, this, run);
    };
    key(QKeySequence(Qt::Key_F11),
        [this] { setWindowState(windowState() ^ Qt::WindowFullScreen); });
    // F5 plays the room again, whatever the page shows (even a stopped player).
    key(QKeySequence(Qt::Key_F5), [this] { playCurrentRoom(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { close(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_D), [this] { emit favouriteToggled(); });
    key(QKeySequence(Qt::Key_M), [this] { setSound(volume_, !muted_); });
    for (const auto plus : {Qt::Key_Plus, Qt::Key_Equal}) {
        key(QKeySequence(plus), [this] { setSound(volume_ + volumeStep, false); });
    }
    key(QKeySequence(Qt::Key_Minus), [this] { setSound(volume_ - volumeStep, muted_); });
}

void PlayerWindow::setSound(int volume, bool muted) {
    volume = std::clamp(volume, 0, 100);
    const bool changed = volume != volume_ || muted != muted_;
    volume_ = volume;
    muted_ = muted;
    // Muting is the engine's: it holds for every page the view shows.
    webView_->page()->setAudioMuted(muted_);
    applyVolume();
    setToolTip(muted_ ? QStringLiteral("静音 (M)") : QStringLiteral("音量 %1% (+/-)").arg(volume_));
    if (changed) {
        emit soundChanged();
    }
}

void PlayerWindow::applyVolume() {
    // Ruffle's players take a volume from 0 to 1; the one number is all that
    // goes into the page's world, and a page that hides its players from it
    // only keeps its own volume.
    webView_->page()->runJavaScript(
        QStringLiteral("for (const p of document.getElementsByTagName('ruffle-player'))"
                       " { try { p.volume = %1; } catch (e) {} }")
            .arg(volume_ / 100.0),
        QWebEngineScript::MainWorld);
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
    setWindowTitle(toQString(state_.currentRoomTitle));
    // The movie of the room before is silenced at once, whatever comes next.
    flash_->stop();
    // The address is passed on as stored; QUrl only decodes it for the engine.
    flash_->openRoom(QUrl(toQString(state_.currentPlayUrl)));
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
    stop.roomAddress = toQString(state_.currentPlayUrl).toStdString();
    stop.retrying = !sinceReplay_.isValid() || sinceReplay_.elapsed() > recrashWindowMs;
    const int end = ++replayGeneration_;
    // The movie's streams end with its page; the page goes up once the
    // engine is done with the one that ended.
    flash_->stop();
    QTimer::singleShot(0, this, [this, page = playerStoppedPage(stop)] {
        if (QWebEnginePage* renewed = flash_->renewPage()) {
            connect(renewed, &QWebEnginePage::renderProcessTerminated, this,
                    &PlayerWindow::onPageProcessEnded);
            renewed->setAudioMuted(muted_);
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

void PlayerWindow::closeEvent(QCloseEvent* event) {
    emit closing();
    QWidget::closeEvent(event);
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
