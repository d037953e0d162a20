// The player window: an embedded browser showing the room that plays.
#pragma once

#include <QWidget>

class QWebEngineView;

namespace kivo {

class FlashPlayback;

class PlayerWindow : public QWidget {
    Q_OBJECT

  public:
    // Outer size at creation with an ordinary frame, and the client size that gives it.
    static constexpr QSize outerSize{704, 532};
    static constexpr QSize clientSize{696, 504};

    // A top-level window without owner, centred, playing currentPlayUrl.
    PlayerWindow();

    QWebEngineView* webView() const { return webView_; }
    // Points the browser at currentPlayUrl and titles the window with currentRoomTitle.
    void playCurrentRoom();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void onPlayerWindowCreated();
    void onPlayerWindowResized();

    QWebEngineView* webView_ = nullptr;
    // Plays the Flash movies that webView is asked to show.
    FlashPlayback* flash_ = nullptr;
};

}  // namespace kivo
