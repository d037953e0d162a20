// The player window: an embedded browser showing the room that plays.
#pragma once

#include <QElapsedTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

class QWebEngineView;

namespace kivo {

class FlashPlayback;
struct ProgramState;

class PlayerWindow : public QWidget {
    Q_OBJECT

  public:
    // Outer size at creation with an ordinary frame, and the client size that gives it.
    static constexpr QSize outerSize{704, 532};
    static constexpr QSize clientSize{696, 504};

    // A top-level window without owner, centred, playing state's
    // currentPlayUrl; or, given a room's address, hidden and ready to play
    // that site's rooms at once (the list shows it when a room is played).
    // Its movies reach the network through state's relay. state must
    // outlive the window.
    explicit PlayerWindow(const ProgramState& state, const QUrl& prepareFor = QUrl());

    QWebEngineView* webView() const { return webView_; }
    // Points the browser at currentPlayUrl and titles the window with currentRoomTitle.
    void playCurrentRoom();

    // The movie's sound: volume 0 to 100 (M mutes, + and - step by 10).
    int volume() const { return volume_; }
    bool muted() const { return muted_; }
    void setSound(int volume, bool muted);
    static constexpr int volumeStep = 10;

    // After the player page's process ends other than normally, how long
    // the program's page saying so shows before the room plays again.
    static constexpr int replayDelayMs = 1500;
    // A page that ends again this soon after playing again by itself is
    // not played again until the user asks.
    static constexpr int recrashWindowMs = 10000;

  signals:
    // The window is about to close (its place is still its own).
    void closing();
    void soundChanged();
    // Ctrl+D: the user stars or unstars the room that plays.
    void favouriteToggled();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void addKeys();
    // Gives the movie that plays the window's volume.
    void applyVolume();
    void playRoom();
    void onPageProcessEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void onPlayerWindowCreated(const QUrl& prepareFor);
    void onPlayerWindowResized();

    const ProgramState& state_;
    QWebEngineView* webView_ = nullptr;
    int volume_ = 100;
    bool muted_ = false;
    // Plays the Flash movies that webView is asked to show.
    FlashPlayback* flash_ = nullptr;
    // Since the room last played again by itself; invalid when it has not
    // since the user last asked for a room.
    QElapsedTimer sinceReplay_;
    // Moves on with every end of the page's process and every room the user
    // asks for, so that only the latest replay waiting runs.
    int replayGeneration_ = 0;
};

}  // namespace kivo
