// 200 refresh presses in quick succession against a slow server: the list
// ends with the newest scan's rows only, and superseded scans are cancelled
// rather than left to pile up threads.
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/qt_text.h"
#include "app/room_list_model.h"
#include "app/room_list_window.h"
#include "support/raw_behaviours.h"
#include "support/raw_server.h"
#include "support/room_pages.h"

using namespace Qt::StringLiterals;
using kivo::RoomListWindow;
using namespace std::chrono_literals;

class RefreshStormTest : public QObject {
    Q_OBJECT

  private slots:
    void stormEndsWithTheNewestScanOnly() {
        constexpr int presses = 200;
        // The server answers each request only after serverDelay, longer than
        // the whole storm, so a runner that left superseded scans running
        // would hold a thread for nearly every press. Cancelled scans end
        // within a poll slice of their transfer, so only the few superseded
        // in the last tens of milliseconds may still be winding down.
        constexpr auto serverDelay = 3s;
        constexpr int maxLiveThreads = 64;

        auto page = std::make_shared<kivo::test::SharedPage>();
        page->set(kivo::test::roomPage(100, 7));
        kivo::test::RawServer server(kivo::test::slowPage(page, serverDelay));
        kivo::ScanOptions options;
        options.address = server.address();
        RoomListWindow window(options);
        window.show();
        QSignalSpy finished(&window, &RoomListWindow::scanFinished);

        int pressed = 0;
        int maxLive = 0;
        QTimer storm;
        storm.setInterval(1);
        connect(&storm, &QTimer::timeout, &window, [&] {
            if (pressed == presses - 1) {
                // Only the last press can be sure to fetch this page.
                page->set(kivo::test::roomPage(900, 5));
            }
            window.refreshButton()->click();
            maxLive = std::max(maxLive, window.liveScanThreads());
            if (++pressed == presses) {
                storm.stop();
            }
        });
        storm.start();
        QTRY_COMPARE_WITH_TIMEOUT(pressed, presses, 60'000);
        const int finishedDuringStorm = static_cast<int>(finished.count());

        QTRY_VERIFY_WITH_TIMEOUT(finished.count() > finishedDuringStorm, 10'000);
        // Late results of superseded scans must change nothing: once every
        // scan thread has ended, all they posted is delivered here.
        QTRY_COMPARE_WITH_TIMEOUT(window.liveScanThreads(), 0, 10'000);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(finished.count(), finishedDuringStorm + 1);

        QStringList ordinals;
        QStringList names;
        for (int row = 0; row < window.rooms()->rowCount(); ++row) {
            ordinals << kivo::toQString(window.rooms()->cellText(row, kivo::RoomColumn::ordinal));
            names << kivo::toQString(window.rooms()->cellText(row, kivo::RoomColumn::name));
        }
        QCOMPARE(ordinals, QStringList({u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}));
        QCOMPARE(names, QStringList({u"900号房间"_s, u"901号房间"_s, u"902号房间"_s, u"903号房间"_s,
                                     u"904号房间"_s}));
        QCOMPARE(window.statusLabel()->text(), u"共搜索到：5个   双击项目打开"_s);

        QVERIFY2(maxLive <= maxLiveThreads,
                 qPrintable(QStringLiteral("%1 scan threads alive at once").arg(maxLive)));
        qInfo("most scan threads alive at once during the storm: %d", maxLive);
    }
};

QTEST_MAIN(RefreshStormTest)
#include "refresh_storm_test.moc"
