// Driving the program's windows as a user does, for the window tests and the
// player benchmark (Qt).
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <memory>

#include "relay/movie_relay.h"

#include "app/player_controller.h"

namespace kivo {
class PlayerWindow;
class RoomListWindow;
struct ScanOptions;
}  // namespace kivo

namespace kivo::test {

// The player controller of a test of the player windows (runPlayerTest
// makes it, as the program makes its own), or null.
PlayerController* testPlayer();
void setTestPlayer(PlayerController* player);
// Its player window, or null.
PlayerWindow* currentPlayer();

// Shows a room list window scanning as options say, playing through
// testPlayer(), and waits for its first scan to end (10 s): the window, or
// null (and none left) when it did not.
RoomListWindow* openRoomList(const ScanOptions& options);
// Deletes the player window, if any, and list, as the end of a test does.
void closePlayerAndList(RoomListWindow* list);

// Scrolls row of the room list as shown (filtered and sorted) into view,
// clicks it and double-clicks it.
void doubleClickRow(RoomListWindow& list, int row);

// Sends the requests for the site's and player's host names (not those for
// 127.0.0.1) to the proxy on 127.0.0.1:port, through the environment, as the
// program reaches the real site through the system's proxy settings.
void proxySiteHostsThrough(int port);

// The longest the UI thread went without running a short timer: how long
// the window stood still.
class UiStallProbe {
  public:
    explicit UiStallProbe(int intervalMs, Qt::TimerType type = Qt::CoarseTimer);
    void start();
    // Counts the gap up to now and stops.
    void stop();
    bool running() const { return timer_.isActive(); }
    qint64 longestGapMs() const { return longestGap_; }

  private:
    QTimer timer_;
    QElapsedTimer sinceTick_;
    qint64 longestGap_ = 0;
};

// What the web engine needs before the application object exists: shared
// GL contexts and the scheme that serves Ruffle.
void prepareWebEngine();

// The main function of a test of the player windows: the web engine
// prepared, an application that stays up while the test opens and closes
// windows, the player's relay started as the program starts it, then the
// test's slots.
template <class Test>
int runPlayerTest(int argc, char* argv[]) {
    prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const std::unique_ptr<MovieRelay> relay = startPlayerRelay();
    PlayerController player(relay.get());
    setTestPlayer(&player);
    Test test;
    const int status = QTest::qExec(&test, argc, argv);
    setTestPlayer(nullptr);
    return status;
}

}  // namespace kivo::test
