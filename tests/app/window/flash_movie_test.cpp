// Playing a room whose player address answers a Flash movie: the player
// window plays it with Ruffle in its web view, against a local site reached
// through http_proxy as the program reaches the real one.
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/player_window.h"
#include "app/program_state.h"
#include "app/room_list_model.h"
#include "app/room_list_window.h"
#include "app/ruffle_scheme.h"
#include "relay/movie_relay.h"
#include "support/flash_player_fixture.h"
#include "support/room_pages.h"

using namespace Qt::StringLiterals;
using kivo::PlayerWindow;
using kivo::test::movieTimeoutMs;

namespace {

constexpr int firstRoom = 731;
constexpr kivo::swf::Color red{0xc0, 0x30, 0x30};

}  // namespace

class FlashMovieTest : public QObject, kivo::test::FlashPlayerFixture {
    Q_OBJECT

  private:
    // Drags url over the view and drops it there, as a file manager or
    // another browser does.
    void dropOnView(const QUrl& url) {
        QWebEngineView* view = player()->webView();
        QMimeData data;
        data.setUrls({url});
        const QPoint at = view->rect().center();
        const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view, &enter);
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view, &move);
        QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view, &drop);
    }
    // Writes a movie filling its stage with colour to folder; its address.
    static QUrl writeLocalMovie(const QTemporaryDir& folder, kivo::swf::Color colour) {
        kivo::swf::MovieWriter writer(320, 240, 4);
        writer.setBackground(colour);
        QFile file(folder.filePath(u"dropped.swf"_s));
        const std::string movie = writer.finish();
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(movie.data(), static_cast<qint64>(movie.size())) !=
                static_cast<qint64>(movie.size())) {
            return {};
        }
        return QUrl::fromLocalFile(file.fileName());
    }

  private slots:
    void initTestCase() { startSite(firstRoom, 2); }
    void init() { QVERIFY(openList()); }
    void cleanup() { closeWindows(); }

    void playsTheMovieOfTheRoom_data() {
        QTest::addColumn<QString>("contentType");
        QTest::newRow("shockwave-flash") << "application/x-shockwave-flash";
        QTest::newRow("futuresplash") << "application/futuresplash";
        QTest::newRow("octet-stream named .swf") << "application/octet-stream";
    }
    void playsTheMovieOfTheRoom() {
        QFETCH(QString, contentType);
        KIVO_REQUIRE_RUFFLE();
        site_->setAnswer({contentType.toStdString(), kivo::test::variablesMovie()});
        doubleClickRow(1);
        // The movie got its address's query: its request names the room.
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor(firstRoom + 1) > 0, movieTimeoutMs);
        QCOMPARE(requestsFor(firstRoom), 0);
        // It fills the view, letterboxed on black.
        QTRY_VERIFY_WITH_TIMEOUT(closeTo(viewPixel(viewCentre()), kivo::test::movieBackground),
                                 5000);
        QVERIFY(closeTo(viewPixel({5, viewCentre().y()}), {0, 0, 0}));
    }

    void secondDoubleClickSwitchesAndStopsTheFirst() {
        KIVO_REQUIRE_RUFFLE();
        doubleClickRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor(firstRoom) > 0, movieTimeoutMs);
        doubleClickRow(1);
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor(firstRoom + 1) > 0, movieTimeoutMs);
        // The first movie asks twice a second while it plays; it is silent now.
        const int before = requestsFor(firstRoom);
        QTest::qWait(1500);
        QCOMPARE(requestsFor(firstRoom), before);
        QVERIFY(requestsFor(firstRoom + 1) >= 2);
    }

    void closingTheWindowStopsTheMovie() {
        KIVO_REQUIRE_RUFFLE();
        doubleClickRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor(firstRoom) > 0, movieTimeoutMs);
        QPointer<PlayerWindow> window = player();
        window->close();
        QTRY_VERIFY(window.isNull());
        QTest::qWait(300);
        const int before = requestsFor(firstRoom);
        QTest::qWait(1500);
        QCOMPARE(requestsFor(firstRoom), before);
    }

    void withoutRuffleTheViewSaysSo() {
        QTemporaryDir empty;
        const QByteArray saved = qgetenv("KIVO_RUFFLE_DIR");
        qputenv("KIVO_RUFFLE_DIR", empty.path().toUtf8());
        doubleClickRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(player()->webView()->title().startsWith(u"无法播放"_s), 15000);
        qputenv("KIVO_RUFFLE_DIR", saved);
        QVERIFY(pageText().contains(u"没有安装 Ruffle"_s));
        QVERIFY(!closeTo(viewPixel(viewCentre()), {255, 255, 255}) ||
                !pageText().isEmpty());  // never a blank page
    }

    void aBrokenMovieSaysSo() {
        KIVO_REQUIRE_RUFFLE();
        site_->setAnswer({"application/x-shockwave-flash", "this is not a movie"});
        doubleClickRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(player()->webView()->title().startsWith(u"无法播放"_s),
                                 movieTimeoutMs);
        QVERIFY(pageText().contains(u"Ruffle 无法载入或播放"_s));
    }

    void aDroppedMoviePlays_data() {
        QTest::addColumn<bool>("localFile");
        QTest::newRow("link") << false;
        QTest::newRow("file") << true;
    }
    void aDroppedMoviePlays() {
        QFETCH(bool, localFile);
        KIVO_REQUIRE_RUFFLE();
        site_->setAnswer({"text/html; charset=utf-8", "<!DOCTYPE html><title>页面</title>"});
        doubleClickRow(0);
        QTRY_COMPARE_WITH_TIMEOUT(player()->webView()->title(), QStringLiteral("页面"), 15000);
        site_->setAnswer({});
        if (localFile) {
            // A movie of another colour; its own requests have no site to go to.
            QTemporaryDir folder;
            const QUrl movie = writeLocalMovie(folder, red);
            QVERIFY(!movie.isEmpty());
            dropOnView(movie);
            QTRY_VERIFY_WITH_TIMEOUT(closeTo(viewPixel(viewCentre()), red), movieTimeoutMs);
        } else {
            const std::string link = kivo::test::playerAddressOf("99");
            dropOnView(QUrl(QString::fromStdString(link)));
            QTRY_VERIFY_WITH_TIMEOUT(requestsFor(99) > 0, movieTimeoutMs);
        }
    }

    // Without the relay a movie from the network would reach anything, this
    // machine included: the player says so and asks the site for nothing.
    // A dropped file never needed the network and still plays.
    void aRelayThatDidNotStartPlaysNothingFromTheNetwork_data() {
        QTest::addColumn<QString>("asked");  // "room", "link" or "file"
        QTest::newRow("a room") << "room";
        QTest::newRow("a dropped link") << "link";
        QTest::newRow("a dropped file") << "file";
    }
    void aRelayThatDidNotStartPlaysNothingFromTheNetwork() {
        QFETCH(QString, asked);
        KIVO_REQUIRE_RUFFLE();
        kivo::MovieRelay unstarted({});
        kivo::PlayerController* controller = kivo::test::testPlayer();
        kivo::MovieRelay* started = controller->state().relay;
        controller->setRelay(&unstarted);
        // The window goes before the relay it was given.
        const auto restore = qScopeGuard([controller, started] {
            delete player();
            controller->setRelay(started);
        });
        const std::size_t seen = site_->requestLog().size();  // the room list's
        doubleClickRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(player()->webView()->title().startsWith(u"无法播放"_s), 15000);
        QVERIFY(pageText().contains(u"网络中转无法启动"_s));
        QVERIFY(pageText().contains(QString::fromStdString(unstarted.startFailure())));
        if (asked == u"link") {
            const QString link = QString::fromStdString(kivo::test::playerAddressOf("99"));
            dropOnView(QUrl(link));
            QTRY_VERIFY_WITH_TIMEOUT(pageText().contains(link), 5000);
            QVERIFY(pageText().contains(u"网络中转无法启动"_s));
        } else if (asked == u"file") {
            QTemporaryDir folder;
            const QUrl movie = writeLocalMovie(folder, red);
            QVERIFY(!movie.isEmpty());
            dropOnView(movie);
            QTRY_VERIFY_WITH_TIMEOUT(closeTo(viewPixel(viewCentre()), red), movieTimeoutMs);
        }
        QTest::qWait(1000);
        QCOMPARE(site_->requestLog().size(), seen);
    }

    void anHtmlAnswerStaysAPage() {
        site_->setAnswer(
            {"text/html; charset=utf-8", "<!DOCTYPE html><title>房间页面</title><p>直播</p>"});
        doubleClickRow(0);
        QTRY_COMPARE_WITH_TIMEOUT(player()->webView()->title(), QStringLiteral("房间页面"), 15000);
        QCOMPARE(pageText().trimmed(), QStringLiteral("直播"));
        QCOMPARE(site_->playerRequests(), 1);
    }
};

// The test drives the windows: closing the last one does not end it.
int main(int argc, char* argv[]) {
    return kivo::test::runPlayerTest<FlashMovieTest>(argc, argv);
}

#include "flash_movie_test.moc"
