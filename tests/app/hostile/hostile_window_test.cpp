// The room list window stays responsive while its scan fights a hostile
// server: a probe timer on the UI thread must keep firing throughout.
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <optional>

#include "app/room_list_model.h"
#include "app/room_list_window.h"
#include "demo/big_page.h"
#include "support/http_text.h"
#include "support/raw_behaviours.h"
#include "support/raw_server.h"
#include "support/room_pages.h"
#include "support/window_driver.h"
#include "test_build.h"

using kivo::RoomListWindow;
using kivo::test::scaled;

namespace {

constexpr long long MiB = 1024 * 1024;

// Enough to tell a UI thread that stands still from one that is merely busy;
// this is not a speed goal.
constexpr qint64 maxGapMs = 500;

}  // namespace

Q_DECLARE_METATYPE(kivo::test::Behaviour)

class HostileWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void staysResponsiveWhileTheScanFights_data() {
        using namespace kivo::test;
        QTest::addColumn<Behaviour>("serve");
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<qlonglong>("bodyLimit");
        QTest::addColumn<int>("rooms");  // -1: the fetch fails

        // scaled() picks the second value under a sanitizer: 20,000 rooms in a 50 MiB page and a
        // 64 MiB limit normally, 2,000 rooms, 5 MiB and 8 MiB when sanitized.
        const int bigRooms = scaled(20'000, 2'000);
        const auto bigBytes = static_cast<std::size_t>(scaled(50 * MiB, 5 * MiB));
        const long long limit = scaled(64 * MiB, 8 * MiB);
        // Only values above zero are applied below, so 0 and 0LL leave the scan's default limits.
        // The 300 ms stall timeout is what ends this row.
        QTest::newRow("never answers") << neverAnswer() << 300 << 0LL << -1;
        QTest::newRow("reset in the middle of the body")
            << resetMidBody(roomPage(1, 2000)) << 0 << 0LL << -1;
        // The stream runs to 1.5 times the limit (96 MiB against 64 MiB normally), so the body
        // limit, not the end of the stream, has to stop the fetch.
        QTest::newRow("body over the limit")
            << streamFiller(limit + limit / 2, Framing::chunked) << 0 << limit << -1;
        // The only row meant to succeed: rooms is the page's room count.
        QTest::newRow("50 MB page") << answerEach(okResponse(kivo::bigHomePage(bigRooms, bigBytes)))
                                    << 0 << 0LL << bigRooms;
    }

    void staysResponsiveWhileTheScanFights() {
        QFETCH(kivo::test::Behaviour, serve);
        QFETCH(int, stallMs);
        QFETCH(qlonglong, bodyLimit);
        QFETCH(int, rooms);

        // Declared before the window, so it is destroyed after it; its destructor stops every
        // connection's waits and joins their threads.
        kivo::test::RawServer server(serve);
        kivo::ScanOptions options;
        options.address = server.address();
        if (stallMs > 0) {
            options.limits.stallTimeout = std::chrono::milliseconds(stallMs);
        }
        if (bodyLimit > 0) {
            options.limits.maxBodyBytes = bodyLimit;
        }

        RoomListWindow window(options);
        // The spy and the probe start before show(), so neither the finish signal nor an early
        // stall is missed.
        QSignalSpy finished(&window, &RoomListWindow::scanFinished);
        kivo::test::UiStallProbe probe(10);
        probe.start();
        window.show();
        QVERIFY(finished.wait(scaled(60'000, 180'000)));

        // Checked before the outcome, so a frozen UI fails the row even when the result is right.
        QVERIFY2(probe.longestGapMs() < maxGapMs,
                 qPrintable(
                     QStringLiteral("UI thread stood still for %1 ms").arg(probe.longestGapMs())));
        qInfo("longest UI-thread gap: %lld ms", probe.longestGapMs());
        if (rooms < 0) {
            QCOMPARE(window.statusLabel()->text(),
                     QString::fromUtf8(kivo::test::failedStatusUtf8.data()));
            QVERIFY(!window.statusLabel()->toolTip().isEmpty());
            QCOMPARE(window.rooms()->rowCount(), 0);
        } else {
            QCOMPARE(window.statusLabel()->text(),
                     QString::fromStdString(kivo::test::countStatusUtf8(rooms)));
            QCOMPARE(window.rooms()->rowCount(), rooms);
            // The last row's ordinal must be the room count as text, e.g. "20000".
            QCOMPARE(window.rooms()->cellText(rooms - 1, kivo::RoomColumn::ordinal),
                     std::to_string(rooms));
        }
    }
};

QTEST_MAIN(HostileWindowTest)
#include "hostile_window_test.moc"
