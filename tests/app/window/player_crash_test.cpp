// The player page's process ending under a playing room (a movie crashing
// it, the system ending it): the player says so with a page of its own,
// plays the room again once by itself, and waits for the user when the page
// ends again soon after.
#include <QKeyEvent>
#include <QLabel>
#include <QObject>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <csignal>

#include "app/player_window.h"
#include "app/room_list_window.h"
#include "support/flash_player_fixture.h"

using kivo::PlayerWindow;
using kivo::test::movieTimeoutMs;

namespace {

constexpr int firstRoom = 731;
constexpr const char* stoppedTitle = "播放器已停止";

}  // namespace

class PlayerCrashTest : public QObject, kivo::test::FlashPlayerFixture {
    Q_OBJECT

  private:
    // Ends the page's process as the system ending it would.
    bool killPage() {
        const qint64 pid = player()->webView()->page()->renderProcessPid();
        return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
    }
    bool showsStoppedPage() {
        return player()->webView()->title().startsWith(QString::fromUtf8(stoppedTitle));
    }
    // The room's movie plays: it asks for its variables after more than before.
    bool playsAgain(int before) {
        return QTest::qWaitFor([&] { return requestsFor(firstRoom) > before; }, movieTimeoutMs);
    }

  private slots:
    void initTestCase() { startSite(firstRoom, 2); }
    void init() { QVERIFY(openList()); }
    void cleanup() { closeWindows(); }

    void theRoomPlaysAgainOnceThenWaitsForTheUser() {
        KIVO_REQUIRE_RUFFLE();
        doubleClickRow(0);
        QVERIFY(playsAgain(0));
        const QString status = list_->statusLabel()->text();
        const QString tip = list_->statusLabel()->toolTip();

        // The first end: the page says what ended, then the room plays again.
        QVERIFY(killPage());
        QTRY_VERIFY_WITH_TIMEOUT(showsStoppedPage(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(pageText().contains(QStringLiteral("正在重新播放")), 5000);
        QVERIFY(pageText().contains(QStringLiteral("/main.swf")));
        QVERIFY(playsAgain(requestsFor(firstRoom)));

        // Again within 10 s of that: the page stays, the room does not play.
        QVERIFY(killPage());
        QTRY_VERIFY_WITH_TIMEOUT(showsStoppedPage(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(pageText().contains(QStringLiteral("不再自动重试")), 5000);
        const int before = requestsFor(firstRoom);
        QTest::qWait(PlayerWindow::replayDelayMs + 1500);
        QVERIFY(showsStoppedPage());
        QCOMPARE(requestsFor(firstRoom), before);

        // F5 plays it again; the room list's status was never touched.
        QTest::keyClick(player(), Qt::Key_F5);
        QVERIFY(playsAgain(before));
        QCOMPARE(list_->statusLabel()->text(), status);
        QCOMPARE(list_->statusLabel()->toolTip(), tip);
    }

    // A double-click on a room plays it whatever the page shows.
    void aDoubleClickPlaysFromTheStoppedPage() {
        KIVO_REQUIRE_RUFFLE();
        doubleClickRow(0);
        QVERIFY(playsAgain(0));
        QVERIFY(killPage());
        QTRY_VERIFY_WITH_TIMEOUT(showsStoppedPage(), 5000);
        doubleClickRow(1);
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor(firstRoom + 1) > 0, movieTimeoutMs);
        // The replay that was waiting for the first room does not come.
        const int first = requestsFor(firstRoom);
        QTest::qWait(PlayerWindow::replayDelayMs + 1500);
        QCOMPARE(requestsFor(firstRoom), first);
    }
};

// The test drives the windows: closing the last one does not end it.
int main(int argc, char* argv[]) {
    return kivo::test::runPlayerTest<PlayerCrashTest>(argc, argv);
}

#include "player_crash_test.moc"
