/*
 * Helps Qt tests drive the program's windows as a user would. A pointer local to this file holds
 * the player controller that runPlayerTest registers; room list windows are opened against it and
 * closed together with its player window. Clicks are simulated with QTest, and UiStallProbe uses a
 * repeating timer to measure how long the event loop stood still. setTestPlayer must run first, or
 * currentPlayer returns null and room lists get a null player.
 */
#include "window_driver.h"

#include <QNetworkProxyFactory>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/player_window.h"
#include "app/room_list_model.h"
#include "app/room_list_window.h"
#include "app/ruffle_scheme.h"

namespace kivo::test {

namespace {
// This file does not own it: runPlayerTest points it at a controller on its stack and sets it back
// to null before returning.
PlayerController* player = nullptr;
}  // namespace

PlayerController* testPlayer() {
    return player;
}

void setTestPlayer(PlayerController* controller) {
    player = controller;
}

PlayerWindow* currentPlayer() {
    return player != nullptr ? player->playerWindow() : nullptr;
}

RoomListWindow* openRoomList(const ScanOptions& options) {
    auto* list = new RoomListWindow(options, player);
    list->show();
    QSignalSpy finished(list, &RoomListWindow::scanFinished);
    // wait runs the event loop for up to 10000 ms. On a timeout the window is deleted here, so the
    // caller never holds a list whose scan has not ended.
    if (!finished.wait(10000)) {
        delete list;
        return nullptr;
    }
    return list;
}

void closePlayerAndList(RoomListWindow* list) {
    delete currentPlayer();
    delete list;
}

void doubleClickRow(RoomListWindow& list, int row) {
    QTableView* view = list.roomList();
    const QModelIndex cell = list.roomList()->model()->index(row, columnIndex(RoomColumn::name));
    // The cell is scrolled into view first because the rectangle of an off-screen cell lies
    // outside the viewport, and the clicks would land elsewhere.
    view->scrollTo(cell);
    const QPoint centre = view->visualRect(cell).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
}

UiStallProbe::UiStallProbe(int intervalMs, Qt::TimerType type) {
    timer_.setInterval(intervalMs);
    timer_.setTimerType(type);
    // Each tick records the time since the previous one and restarts the clock, keeping the
    // largest. With a 10 ms interval, a 300 ms freeze of the UI thread shows up as a gap of about
    // 300 ms.
    QObject::connect(&timer_, &QTimer::timeout,
                     [this] { longestGap_ = std::max(longestGap_, sinceTick_.restart()); });
}

void UiStallProbe::start() {
    sinceTick_.start();
    timer_.start();
}

void UiStallProbe::stop() {
    if (timer_.isActive()) {
        // The time since the last tick is counted too, so a stall still running when stop is
        // called is not lost.
        longestGap_ = std::max(longestGap_, sinceTick_.elapsed());
        timer_.stop();
    }
}

void prepareWebEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    registerRuffleScheme();
}

void proxySiteHostsThrough(int port) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::unsetenv("NO_PROXY");
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

}  // namespace kivo::test
