// Playing a room: the player window with its embedded browser, against the
// demo site reached through http_proxy as the program reaches the real one.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/player_window.h"
#include "app/qt_text.h"
#include "app/room_list_model.h"
#include "app/room_list_window.h"
#include "demo/demo_page.h"
#include "demo/demo_site.h"
#include "support/window_driver.h"

using namespace Qt::StringLiterals;
using kivo::PlayerWindow;
using kivo::RoomListWindow;

// Each test function gets a fresh room list from init and has it closed, with any player, by
// cleanup. The demo site and the proxy set up in initTestCase stay for the whole run.
class PlayerWindowTest : public QObject {
    Q_OBJECT

  private:
    // Started once in initTestCase and kept for the run, so every test function's list scans the
    // same demo site through the proxy.
    std::unique_ptr<kivo::DemoSite> site_;
    // A QPointer reads null once the list window is destroyed, as happens when the quit test
    // closes the list itself.
    QPointer<RoomListWindow> list_;

    // Double-clicks the given row of the room list.
    void doubleClickRow(int row) { kivo::test::doubleClickRow(*list_, row); }
    // Reads the name cell from rooms(), the scan's model, not from the view's model, so the row is
    // counted in page order.
    static QString roomName(int row, RoomListWindow* list) {
        return kivo::toQString(list->rooms()->cellText(row, kivo::RoomColumn::name));
    }
    // Null while no player window is open; doubleClickOnEmptySpaceDoesNothing relies on that.
    static PlayerWindow* player() { return kivo::test::currentPlayer(); }

  private slots:
    void initTestCase() {
        site_ = std::make_unique<kivo::DemoSite>(kivo::DemoSiteOptions{kivo::demoHomePage(), {}});
        // A port above zero is the sign that the site started; the proxy below needs it.
        const int port = site_->start();
        QVERIFY(port > 0);
        // Only the site's own host names go through the demo site.
        kivo::test::proxySiteHostsThrough(port);
    }

    // At least two rows are required because the tests below double-click rows 0 and 1.
    void init() {
        list_ = kivo::test::openRoomList({});
        QVERIFY(list_);
        QVERIFY(list_->rooms()->rowCount() >= 2);
    }

    // data() gives null if the list has already been destroyed, as after the quit test closes it.
    void cleanup() { kivo::test::closePlayerAndList(list_.data()); }

    // The address cell becomes the browser's URL, and the status line becomes the playing prefix
    // followed by the room name.
    void doubleClickOpensThePlayerOnThatRoom() {
        doubleClickRow(1);
        PlayerWindow* window = player();
        QVERIFY(window != nullptr);
        QCOMPARE(window->windowTitle(), roomName(1, list_));
        QCOMPARE(window->webView()->url().toString(),
                 kivo::toQString(list_->rooms()->cellText(1, kivo::RoomColumn::address)));
        QCOMPARE(list_->statusLabel()->text(),
                 QStringLiteral("正在播放：      ") + roomName(1, list_));
        // The window opens at the fixed clientSize, with the web view filling the whole client
        // rect.
        QCOMPARE(window->size(), PlayerWindow::clientSize);
        QCOMPARE(window->webView()->geometry(), window->rect());
        // The demo player names the room it was asked for.
        const QString sid = kivo::toQString(list_->rooms()->cellText(1, kivo::RoomColumn::name))
                                .remove(u"号房间"_s);
        // Up to 15 s, because the embedded browser loads the demo player asynchronously through
        // the proxy.
        QTRY_VERIFY_WITH_TIMEOUT(window->webView()->title().contains(sid), 15000);
    }

    // A second double-click reuses the open player rather than opening another one. The player
    // keeps its identity, takes the new title and URL, and stays the only visible PlayerWindow.
    void secondDoubleClickRedirectsAndRetitles() {
        doubleClickRow(0);
        QPointer<PlayerWindow> first = player();
        QVERIFY(first);
        doubleClickRow(1);
        QCOMPARE(player(), first.data());
        QCOMPARE(first->windowTitle(), roomName(1, list_));
        QCOMPARE(first->webView()->url().toString(),
                 kivo::toQString(list_->rooms()->cellText(1, kivo::RoomColumn::address)));
        // Counts only visible PlayerWindows among the top-level widgets, so a hidden leftover
        // would not count.
        int players = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            players += qobject_cast<PlayerWindow*>(w) != nullptr && w->isVisible() ? 1 : 0;
        }
        QCOMPARE(players, 1);
    }

    // Closing destroys the window, which the QPointer shows by going null. The controller's state
    // keeps the last title, and the next window starts from scratch.
    void closingAndReopeningGivesAFreshWindow() {
        doubleClickRow(0);
        QPointer<PlayerWindow> first = player();
        // The size is changed before closing, so the later clientSize check shows that the 900 by
        // 700 did not carry over into the new window.
        first->resize(900, 700);
        first->close();
        QTRY_VERIFY(first.isNull());
        QCOMPARE(kivo::test::testPlayer()->state().currentRoomTitle,
                 list_->rooms()->cellText(0, kivo::RoomColumn::name));  // texts survive
        doubleClickRow(1);
        QVERIFY(player() != nullptr);
        QCOMPARE(player()->size(), PlayerWindow::clientSize);
        QCOMPARE(player()->windowTitle(), roomName(1, list_));
    }

    // One size above clientSize and one below, so both growing and shrinking are checked.
    void resizeKeepsTheBrowserAtTheClientSize_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("larger") << QSize(1000, 700);
        QTest::newRow("smaller") << QSize(320, 240);
    }
    void resizeKeepsTheBrowserAtTheClientSize() {
        QFETCH(QSize, size);
        doubleClickRow(0);
        player()->resize(size);
        // QTRY, because the web view follows the resize through a later layout pass rather than at
        // once.
        QTRY_COMPARE(player()->webView()->geometry(), QRect(QPoint(0, 0), size));
    }

    // The first Escape only leaves full screen and the window survives. The second Escape closes
    // and destroys it.
    void escapeClosesAndLeavesFullScreenFirst() {
        doubleClickRow(0);
        QPointer<PlayerWindow> window = player();
        window->showFullScreen();
        QTest::keyClick(window.data(), Qt::Key_Escape);
        QVERIFY(window);
        QVERIFY(!(window->windowState() & Qt::WindowFullScreen));
        QTest::keyClick(window.data(), Qt::Key_Escape);
        QTRY_VERIFY(window.isNull());
    }

    // M mutes (the engine's mute), + and - step the volume within 0 to 100
    // (+ unmutes), Ctrl+W closes as the close button does.
    void soundAndCloseKeys() {
        // The volume starts at 100. Two presses of Minus give 80, so each step is 10.
        doubleClickRow(0);
        QPointer<PlayerWindow> window = player();
        // The spy is attached before any key is pressed, so it sees every change.
        QSignalSpy changed(window.data(), &PlayerWindow::soundChanged);
        window->activateWindow();  // the keys are the player's while it is the active window
        QVERIFY(QTest::qWaitForWindowActive(window.data()));
        QCOMPARE(window->volume(), 100);
        QTest::keyClick(window.data(), Qt::Key_Minus);
        QTest::keyClick(window.data(), Qt::Key_Minus);
        QCOMPARE(window->volume(), 80);
        QTest::keyClick(window.data(), Qt::Key_M);
        QVERIFY(window->muted());
        QVERIFY(window->webView()->page()->isAudioMuted());
        // Plus both unmutes and steps the volume, 80 to 90, and the signal count below shows that
        // this is a single emission.
        QTest::keyClick(window.data(), Qt::Key_Plus);
        QVERIFY(!window->muted());
        QVERIFY(!window->webView()->page()->isAudioMuted());
        QCOMPARE(window->volume(), 90);
        // 90 becomes 100, then two presses are clamped at 100. The count of 5 is made of Minus,
        // Minus, M, Plus (unmute and 90) and Plus (100).
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(window.data(), Qt::Key_Plus);
        }
        QCOMPARE(window->volume(), 100);
        QCOMPARE(changed.count(), 5);  // the presses at 100 changed nothing
        // Ctrl+W destroys the window, just as the close button does.
        QTest::keyClick(window.data(), Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(window.isNull());
    }

    void doubleClickOnEmptySpaceDoesNothing() {
        // A short list, so that the list has room below its rows.
        kivo::DemoSite shortSite(
            {std::string(
                 R"(<p data-sid="1" data-ssid="1" data-uid="1"><p data-sid="2" data-ssid="2" data-uid="2">)"),
             {}});
        const int port = shortSite.start();
        QVERIFY(port > 0);
        kivo::ScanOptions direct;
        // The address starts with a blank. The scan below still finds both rows.
        direct.address = " http://127.0.0.1:" + std::to_string(port) + "/";
        RoomListWindow window(direct);
        QSignalSpy finished(&window, &RoomListWindow::scanFinished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(window.rooms()->rowCount(), 2);
        // Row 0 is selected first, so that a double-click falling back on the selection would have
        // opened it; the checks show that nothing opens.
        window.roomList()->selectRow(0);

        QTableView* view = window.roomList();
        // Two pixels above the viewport's bottom edge, below both rows. indexAt confirms that no
        // cell is there.
        const QPoint below(10, view->viewport()->height() - 2);
        QVERIFY(!view->indexAt(below).isValid());
        const QString status = window.statusLabel()->text();
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, below);
        QVERIFY(player() == nullptr);
        QCOMPARE(window.statusLabel()->text(), status);
    }

    // Return on the list plays the selected row, as a double-click does.
    void enterPlaysTheSelectedRow() {
        list_->roomList()->selectRow(0);
        QTest::keyClick(list_->roomList(), Qt::Key_Return);
        QVERIFY(player() != nullptr);
        QCOMPARE(player()->windowTitle(), roomName(0, list_));
    }

    void closingTheListKeepsTheProgramUntilThePlayerCloses() {
        doubleClickRow(0);
        QPointer<PlayerWindow> window = player();
        // The program's rule: its event loop ends when its last window closes.
        QApplication::setQuitOnLastWindowClosed(true);
        // The guard resets the quit rule even if a check below returns early. main's comment says
        // the test runner relies on this.
        auto restore = qScopeGuard([] { QApplication::setQuitOnLastWindowClosed(false); });
        bool aliveWithPlayerOnly = false;
        // Posted with delay 0, so the list closes only once exec below is running its loop.
        QTimer::singleShot(0, list_.data(), [this] { list_->close(); });
        // 300 ms later the program must still be running with only the player left. Closing the
        // player then ends exec with 0.
        QTimer::singleShot(300, window.data(), [&] {
            aliveWithPlayerOnly = list_.isNull() && window->isVisible();
            window->close();
        });
        QTimer deadline;
        deadline.setSingleShot(true);
        // After 10 s the loop is ended with 1, so a hang fails the QCOMPARE below rather than
        // blocking the run.
        connect(&deadline, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        deadline.start(10000);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(aliveWithPlayerOnly);
    }
};

// The test drives the windows: closing the last one does not end it.
int main(int argc, char* argv[]) {
    // Hands the arguments and the test class to the shared runner from the window driver.
    return kivo::test::runPlayerTest<PlayerWindowTest>(argc, argv);
}

#include "player_window_test.moc"
