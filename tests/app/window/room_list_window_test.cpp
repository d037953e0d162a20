// The room list window on the offscreen platform, against a local server.
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <functional>
#include <system_error>
#include <thread>

#include "app/qt_text.h"
#include "app/room_list_model.h"
#include "app/room_list_window.h"
#include "scan/room_constants.h"
#include "support/environment.h"
#include "support/home_page_server.h"
#include "support/raw_behaviours.h"
#include "support/raw_server.h"
#include "support/room_pages.h"

using namespace Qt::StringLiterals;
using kivo::RoomListWindow;
using kivo::test::roomPage;

// Each test makes its own window against server_, waits for scanFinished, and reads rows through
// rooms() and the status label.
class RoomListWindowTest : public QObject {
    Q_OBJECT

  private:
    kivo::test::HomePageServer server_;

    // Paths other than "/" reach the server's other behaviours, such as "/stall" and "/missing"
    // below.
    kivo::ScanOptions options(const std::string& path = "/") const {
        kivo::ScanOptions result;
        result.address = server_.address(path);
        return result;
    }
    static QString countStatus(int n) {
        return QString::fromStdString(kivo::test::countStatusUtf8(n));
    }
    static QString failedStatus() { return QStringLiteral("获取列表失败，请刷新重试"); }
    // Reads rooms(), the scan's model, in page order, whatever the view shows.
    static QStringList column(RoomListWindow& window, kivo::RoomColumn column) {
        QStringList cells;
        for (int row = 0; row < window.rooms()->rowCount(); ++row) {
            cells << kivo::toQString(window.rooms()->cellText(row, column));
        }
        return cells;
    }

  private slots:
    void layoutAndSettings() {
        server_.setPage(roomPage(1, 3));
        // "/stall" keeps the first scan from ending, so the status is still empty and scanRunning
        // is still true at the end.
        RoomListWindow window(options("/stall"));
        QCOMPARE(window.windowTitle(), QStringLiteral("KIVO LIVE直播 zelmora BY:tavrin"));
        QCOMPARE(window.size(), RoomListWindow::clientSize);
        // Equal minimum and maximum sizes fix the window's size. The maximize button is left off
        // to match.
        QCOMPARE(window.minimumSize(), window.maximumSize());
        QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(window.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(window.windowFlags() & Qt::WindowStaysOnTopHint));
        QCOMPARE(window.windowIcon().availableSizes().value(0), QSize(48, 48));

        // The list's layout, below the search strip.
        const int strip = RoomListWindow::searchStripHeight;
        // The height is 403 plus the search strip. Every row below is offset by that strip.
        QCOMPARE(RoomListWindow::clientSize, QSize(313, 403 + strip));
        QCOMPARE(window.roomList()->geometry(), QRect(3, strip + 8, 302, 344));
        QCOMPARE(window.statusLabel()->geometry(), QRect(8, strip + 360, 200, 32));
        QCOMPARE(window.refreshButton()->geometry(), QRect(216, strip + 360, 96, 32));
        QCOMPARE(window.refreshButton()->text(), QStringLiteral("刷新"));
        QVERIFY(!window.refreshButton()->isDefault());

        QHeaderView* header = window.roomList()->horizontalHeader();
        const QStringList titles{u"id"_s, u"sid"_s, u"地址"_s};
        // The address column is 1 px wide, so it is there but barely shows.
        const QList<int> widths{100, 200, 1};
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(window.rooms()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                     titles[c]);
            QCOMPARE(header->sectionSize(c), widths[c]);
        }
        QVERIFY(header->sectionsClickable());
        QVERIFY(header->defaultAlignment() & Qt::AlignLeft);
        QVERIFY(window.roomList()->showGrid());
        QCOMPARE(window.roomList()->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(window.roomList()->selectionMode(), QAbstractItemView::SingleSelection);
        // Sorting on the view stays off, yet the header is still clickable.
        QVERIFY(!window.roomList()->isSortingEnabled());
        QCOMPARE(window.roomList()->editTriggers(), QAbstractItemView::NoEditTriggers);

        QLabel* label = window.statusLabel();
        // ensurePolished applies any style before the palette is read, so the red text is really
        // there.
        label->ensurePolished();
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QVERIFY(!label->autoFillBackground());
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        QVERIFY(label->text().isEmpty());  // no status before the first scan ends
        QCOMPARE(window.rooms()->rowCount(), 0);
        QVERIFY(window.scanRunning());
    }

    void firstScanListsTheRoomsInPageOrder() {
        // Rooms 731 to 733, numbered 1 to 3 in page order.
        server_.setPage(roomPage(731, 3));
        RoomListWindow window(options());
        QSignalSpy finished(&window, &RoomListWindow::scanFinished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(column(window, kivo::RoomColumn::ordinal), QStringList({u"1"_s, u"2"_s, u"3"_s}));
        QCOMPARE(column(window, kivo::RoomColumn::name),
                 QStringList({u"731号房间"_s, u"732号房间"_s, u"733号房间"_s}));
        QVERIFY(column(window, kivo::RoomColumn::address)[0].endsWith(
            u"topSid=731&subSid=731&newtuna=1&referer="_s));
        QCOMPARE(window.statusLabel()->text(), countStatus(3));
        // The first scan leaves nothing selected.
        QVERIFY(window.roomList()->selectionModel()->selectedRows().isEmpty());
        QVERIFY(!window.scanRunning());
    }

    void headerClickSelectsNothing() {
        server_.setPage(roomPage(1, 3));
        RoomListWindow window(options());
        window.show();
        QSignalSpy finished(&window, &RoomListWindow::scanFinished);
        QVERIFY(finished.wait(5000));
        QHeaderView* header = window.roomList()->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionPosition(1) + 5, header->height() / 2));
        // A header click selects no cell, and rooms() keeps page order.
        QVERIFY(window.roomList()->selectionModel()->selectedIndexes().isEmpty());
        QCOMPARE(column(window, kivo::RoomColumn::ordinal), QStringList({u"1"_s, u"2"_s, u"3"_s}));
    }

    void refreshClearsAtOnceThenShowsTheNewCount() {
        server_.setPage(roomPage(1, 2));
        RoomListWindow window(options());
        QSignalSpy finished(&window, &RoomListWindow::scanFinished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(window.rooms()->rowCount(), 2);

        server_.setPage(roomPage(50, 4));
        window.refreshButton()->click();
        // A refresh empties the list and shows a count of 0 at once, before the new scan ends.
        QCOMPARE(window.rooms()->rowCount(), 0);
        QCOMPARE(window.statusLabel()->text(), countStatus(0));
        QVERIFY(finished.wait(5000));
        QCOMPARE(window.rooms()->rowCount(), 4);
        QCOMPARE(window.statusLabel()->text(), countStatus(4));
    }

    // Where no control is, a press and a drag move the window (the window
    // system's move where it has one; offscreen, the window follows).
    void draggingTheBackgroundMovesTheWindow() {
        server_.setPage(roomPage(1, 1));
        RoomListWindow window(options());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Four pixels in from the bottom-left corner, where childAt confirms no control sits.
        const QPoint background(4, RoomListWindow::clientSize.height() - 4);
        QVERIFY(window.childAt(background) == nullptr);
        const QPoint before = window.pos();
        auto send = [&window](QEvent::Type type, QPoint at, Qt::MouseButton button,
                              Qt::MouseButtons held) {
            QMouseEvent event(type, at, window.mapToGlobal(at), button, held, Qt::NoModifier);
            QApplication::sendEvent(&window, &event);
        };
        // Sent directly to the window, so the drag does not depend on the platform's cursor.
        send(QEvent::MouseButtonPress, background, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, background + QPoint(40, 30), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, background + QPoint(40, 30), Qt::LeftButton, {});
        QTRY_COMPARE(window.pos(), before + QPoint(40, 30));
        // A press on a control is the control's.
        send(QEvent::MouseButtonPress, window.refreshButton()->geometry().center(), Qt::LeftButton,
             Qt::LeftButton);
        send(QEvent::MouseMove, QPoint(200, 200), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(window.pos(), before + QPoint(40, 30));
    }

    void quickRefreshesEndWithTheNewestScanOnly() {
        server_.setPage(roomPage(10, 5));
        RoomListWindow window(options());
        QSignalSpy finished(&window, &RoomListWindow::scanFinished);
        // 20 clicks and F5 start 21 scans in a row. Only the last one may report.
        for (int i = 0; i < 20; ++i) {
            window.refreshButton()->click();
        }
        QTest::keyClick(&window, Qt::Key_F5);
        QVERIFY(finished.wait(5000));
        // Late results of superseded scans must change nothing: once every
        // scan thread has ended, all they posted is delivered here.
        QTRY_COMPARE(window.liveScanThreads(), 0);
        // Delivers anything that superseded scan threads posted before they ended, so the count of
        // 1 covers them too.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(column(window, kivo::RoomColumn::ordinal),
                 QStringList({u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}));
        QCOMPARE(window.statusLabel()->text(), countStatus(5));
    }

    void failedFetchIsReportedAsSuch_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("toolTip");
        // The 500 is served at "/". The 404 comes from the server's unknown path, even with the
        // page set to 200.
        QTest::newRow("HTTP 500") << 500 << "/"
                                  << "HTTP/1.1 500 Internal Server Error";
        QTest::newRow("HTTP 404") << 200 << "/missing"
                                  << "HTTP/1.1 404 Not Found";
    }
    void failedFetchIsReportedAsSuch() {
        QFETCH(int, status);
        QFETCH(QString, path);
        QFETCH(QString, toolTip);
        server_.setPage(roomPage(1, 2), status);
        RoomListWindow window(options(path.toStdString()));
        QSignalSpy finished(&window, &RoomListWindow::scanFinished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(window.rooms()->rowCount(), 0);
        QCOMPARE(window.statusLabel()->text(), failedStatus());
        // The tool tip carries the HTTP status line exactly.
        QCOMPARE(window.statusLabel()->toolTip(), toolTip);
    }

    void noServerIsAFailedFetchWithTheReason() {
        // Nothing accepts connections on this port. The tool tip must still give a reason,
        // whatever its wording.
        const kivo::test::RefusingPort refusing;
        kivo::ScanOptions unreachable;
        unreachable.address = refusing.address();
        RoomListWindow window(unreachable);
        QSignalSpy finished(&window, &RoomListWindow::scanFinished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(window.statusLabel()->text(), failedStatus());
        QVERIFY(!window.statusLabel()->toolTip().isEmpty());
    }

    void failedSearchIsReportedAsSuch() {
        server_.setPage(roomPage(1, 2));
        kivo::ScanOptions rejected = options();
        // The pattern opens a group and never closes it, so the search cannot run.
        rejected.pattern = "data-sid=\"(\\d+\"";
        RoomListWindow window(rejected);
        QSignalSpy finished(&window, &RoomListWindow::scanFinished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(window.rooms()->rowCount(), 0);
        QCOMPARE(window.statusLabel()->text(), failedStatus());
        QVERIFY2(window.statusLabel()->toolTip().contains(QStringLiteral("search failed")),
                 qPrintable(window.statusLabel()->toolTip()));
    }

    // No busy cursor is left behind and the refresh does not paint over the
    // failure with a count.
    void scanThreadThatCannotStartIsReported() {
        kivo::ScanOptions noThreads = options();
        // Every attempt to start a thread throws, as when the system is out of threads.
        noThreads.startThread = [](std::function<void()>) -> std::thread {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        };
        RoomListWindow window(noThreads);
        // The first pass checks the scan started by the constructor, the second one a refresh
        // started by a click.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt == 1) {
                window.refreshButton()->click();
            }
            QVERIFY(!window.scanRunning());
            // No cursor attribute is left set on the viewport, so the busy cursor is gone.
            QVERIFY(!window.roomList()->viewport()->testAttribute(Qt::WA_SetCursor));
            QCOMPARE(window.statusLabel()->text(), failedStatus());
            QVERIFY2(window.statusLabel()->toolTip().startsWith(
                         QStringLiteral("cannot start the scan thread: ")),
                     qPrintable(window.statusLabel()->toolTip()));
        }
    }

    // A proxy (from http_proxy, as the program's requests honour it) that
    // wants credentials: the tool tip carries its status line.
    void proxyAskingForCredentialsShowsItsStatusLine() {
        // Answers every request with 407 and closes the connection.
        kivo::test::RawServer proxy(kivo::test::answerThenClose(
            "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
            "realm=\"p\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
        // Both spellings of no_proxy are unset, so the local address is not sent around the proxy.
        const kivo::test::ScopedEnv env({{"http_proxy", proxy.url("")},
                                         {"no_proxy", std::nullopt},
                                         {"NO_PROXY", std::nullopt}});
        RoomListWindow window(options());
        QSignalSpy finished(&window, &RoomListWindow::scanFinished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(window.statusLabel()->text(), failedStatus());
        QCOMPARE(window.statusLabel()->toolTip(),
                 QStringLiteral("HTTP/1.1 407 Proxy Authentication Required"));
    }

    void emptyPageCountsZero() {
        // A page with no rooms is a count of 0, not a failure, so the tool tip stays empty.
        server_.setPage("<html>no rooms today</html>");
        RoomListWindow window(options());
        QSignalSpy finished(&window, &RoomListWindow::scanFinished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(window.statusLabel()->text(), countStatus(0));
        QVERIFY(window.statusLabel()->toolTip().isEmpty());
    }

    void closingDuringAStalledScanIsPrompt() {
        // Made with new because close deletes the window itself, which the QPointer shows by going
        // null.
        QPointer<RoomListWindow> window = new RoomListWindow(options("/stall"));
        window->show();
        const int stalled = server_.stalledRequests();
        window->refreshButton()->click();
        // Waits until the server holds one more stalled request, so the close really comes during
        // a scan.
        QTRY_VERIFY(server_.stalledRequests() > stalled);
        QElapsedTimer timer;
        timer.start();
        window->close();  // deletes itself on close
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 2000);
        // Closing must not wait for the stalled request. The window has to be gone in under 1 s.
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    }
};

QTEST_MAIN(RoomListWindowTest)
#include "room_list_window_test.moc"
