// A room's player playing its live stream (HTTP-FLV through NetStream): the
// picture moves while the endless stream arrives, with sound, and the
// stream's connection ends as soon as the room changes or the window closes.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTest>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <string>

#include "app/player_window.h"
#include "app/program_state.h"
#include "demo/player_page.h"
#include "support/flash_player_fixture.h"
#include "support/peer_required.h"
#include "support/test_movies.h"
#include "support/test_streams.h"
#include "support/window_driver.h"

using kivo::PlayerWindow;
using kivo::test::FlashSite;
using kivo::test::movieTimeoutMs;

namespace {

constexpr int firstRoom = 731;
constexpr kivo::swf::Color streamBackground{0x60, 0x20, 0x60};
// How soon the site must see a stream's connection closed: well within the
// relay's own 30 s time-outs, with room for a loaded machine.
constexpr int streamEndMs = 5000;
// The longest the UI thread may stand still while the player window closes.
constexpr int closeStallMs = 100;
// The H.264 + AAC stream ffmpeg makes for the test, and where it is served.
constexpr int h264Seconds = 60;
constexpr const char* h264Path = "/live/h264.flv";

}  // namespace

// Skips (or, where the test tools must be there, fails) a test of the H.264
// stream when ffmpeg could not make it.
#define KIVO_REQUIRE_H264(player)                              \
    do {                                                       \
        if ((player) == Player::h264 && h264Stream_.empty()) { \
            if (kivo::test::peerToolsRequired()) {             \
                QFAIL(h264Why_.c_str());                       \
            }                                                  \
            QSKIP(h264Why_.c_str());                           \
        }                                                      \
    } while (false)

class LiveStreamTest : public QObject, kivo::test::FlashPlayerFixture {
    Q_OBJECT

  private:
    enum class Player { demo, redirected, h264 };

    // The room's player: the demo site's own movie, or one that takes its
    // stream's address from its variables behind a redirect, as players
    // served from a CDN do; that one also plays an H.264 + AAC stream.
    void answerWith(Player player) {
        FlashSite::Answer answer;
        if (player == Player::demo) {
            answer.movie = [](const std::string& topSid) { return kivo::demoPlayerMovie(topSid); };
        } else {
            answer.redirectStatus = 302;
            answer.location = player == Player::h264
                                  ? "/vendor/player.swf?src=/live/h264.flv&topSid={topSid}"
                                  : "/vendor/player.swf?autoplay=true&src=/live/{topSid}.flv&"
                                    "topSid={topSid}";
            site_->serve("/vendor/player.swf", kivo::test::streamMovie(streamBackground));
        }
        if (player == Player::h264) {
            site_->serveStream(h264Path, h264Stream_, h264Seconds);
        }
        site_->setAnswer(answer);
    }
    // The connections of room row's stream so far.
    FlashSite::StreamCount streams(int row, Player player) {
        return player == Player::h264 ? site_->pacedStreams(h264Path)
                                      : site_->liveStreams(firstRoom + row);
    }
    // Plays room row and waits until its stream has been asked for.
    bool playRow(int row, Player player = Player::demo) {
        const int before = streams(row, player).opened;
        doubleClickRow(row);
        return QTest::qWaitFor([&] { return streams(row, player).opened > before; },
                               movieTimeoutMs);
    }
    std::string h264Stream_;
    std::string h264Why_;

    void streamKinds() {
        QTest::addColumn<Player>("player");
        QTest::newRow("FLV (H.263)") << Player::demo;
        QTest::newRow("H.264 and AAC") << Player::h264;
    }
    // The room's player is crossHostMovie behind a redirect, given the
    // addresses of its stream and its data ("{topSid}" for the room);
    // "/cross.txt" answers crossAnswer=7 on every host.
    void playCrossHostMovie(const std::string& stream, const std::string& data) {
        FlashSite::Answer answer;
        answer.redirectStatus = 302;
        answer.location = "/vendor/cross.swf?src=" + stream + "&data=" + data + "&topSid={topSid}";
        site_->serve("/vendor/cross.swf", kivo::test::crossHostMovie(streamBackground));
        site_->serve("/cross.txt", "crossAnswer=7", "text/plain");
        site_->setAnswer(answer);
    }

  private slots:
    void initTestCase() {
        startSite(firstRoom, 2);
        h264Stream_ = kivo::test::h264AacFlv(h264Seconds, h264Why_);
    }
    void init() { QVERIFY(openList()); }
    void cleanup() { closeWindows(); }

    void theStreamPlaysWhileItArrives_data() {
        QTest::addColumn<Player>("player");
        QTest::newRow("the demo site's player") << Player::demo;
        QTest::newRow("a player behind a redirect") << Player::redirected;
        // Decoded by the engine's WebCodecs, which only a secure page has.
        QTest::newRow("H.264 and AAC") << Player::h264;
    }
    void theStreamPlaysWhileItArrives() {
        QFETCH(Player, player);
        KIVO_REQUIRE_RUFFLE();
        KIVO_REQUIRE_H264(player);
        answerWith(player);
        QVERIFY(playRow(0, player));
        // The picture moves: the stream's clock runs.
        QVERIFY2(pictureMoves(),
                 "the view does not change, or two pictures 2 s apart are the same");
        // It sounds, and the endless stream is still arriving.
        QTRY_VERIFY_WITH_TIMEOUT(this->player()->webView()->page()->recentlyAudible(), 5000);
        QCOMPARE(streams(0, player).closed, 0);
    }

    void switchingRoomsEndsTheStream_data() { streamKinds(); }
    void switchingRoomsEndsTheStream() {
        QFETCH(Player, player);
        KIVO_REQUIRE_RUFFLE();
        KIVO_REQUIRE_H264(player);
        answerWith(player);
        QVERIFY(playRow(0, player));
        QVERIFY(playRow(1, player));
        QTRY_VERIFY_WITH_TIMEOUT(streams(0, player).closed == 1, streamEndMs);
        if (player != Player::h264) {  // there both rooms play one stream
            QCOMPARE(streams(1, player).closed, 0);
        }
    }

    // A stream that breaks off (its server went) ends the picture, not the
    // player: the view still answers and plays the next room.
    void aBrokenOffStreamLeavesThePlayerWorking() {
        KIVO_REQUIRE_RUFFLE();
        answerWith(Player::demo);
        QVERIFY(playRow(0));
        QVERIFY(site_->breakLiveStreams());
        bool answered = false;
        player()->webView()->page()->runJavaScript(QStringLiteral("1"),
                                                   [&](const QVariant&) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
        QVERIFY(playRow(1));
    }

    void closingTheWindowEndsTheStream_data() { streamKinds(); }
    void closingTheWindowEndsTheStream() {
        QFETCH(Player, player);
        KIVO_REQUIRE_RUFFLE();
        KIVO_REQUIRE_H264(player);
        answerWith(player);
        QVERIFY(playRow(0, player));
        QPointer<PlayerWindow> window = this->player();
        // The window goes at once, its stream still open: the rest of the
        // program does not stand still while that stream ends.
        kivo::test::UiStallProbe probe(5, Qt::PreciseTimer);
        probe.start();
        window->close();
        QTRY_VERIFY(window.isNull());
        QTest::qWait(200);
        probe.stop();
        QVERIFY2(probe.longestGapMs() < closeStallMs,
                 qPrintable(QStringLiteral("stood still %1 ms").arg(probe.longestGapMs())));
        QTRY_VERIFY_WITH_TIMEOUT(streams(0, player).closed == 1, streamEndMs);
    }

    // A player of one host takes its video from another (a CDN) as the
    // plug-in let it: video from anywhere; data from another host only
    // when that host's policy file names the player's.
    void anotherHostsVideoPlaysItsDataNeedsItsPolicy_data() {
        QTest::addColumn<QString>("policy");  // served as /crossdomain.xml on every host
        QTest::addColumn<bool>("readable");
        QTest::newRow("no policy") << QString() << false;
        QTest::newRow("a policy for every host")
            << QStringLiteral(
                   "<cross-domain-policy><allow-access-from domain=\"*\"/>"
                   "</cross-domain-policy>")
            << true;
        QTest::newRow("a policy for the player's domain")
            << QStringLiteral(
                   "<cross-domain-policy><allow-access-from domain=\"*.kivo.test\"/>"
                   "</cross-domain-policy>")
            << true;
        QTest::newRow("a policy for another domain")
            << QStringLiteral(
                   "<cross-domain-policy><allow-access-from domain=\"*.other.test\"/>"
                   "</cross-domain-policy>")
            << false;
    }
    void anotherHostsVideoPlaysItsDataNeedsItsPolicy() {
        QFETCH(QString, policy);
        QFETCH(bool, readable);
        KIVO_REQUIRE_RUFFLE();
        playCrossHostMovie("http://cdn.kivo.test/live/{topSid}.flv",
                           "http://cdn.kivo.test/cross.txt");
        if (!policy.isEmpty()) {
            site_->serve("/crossdomain.xml", policy.toStdString(), "text/xml");
        }
        QVERIFY(playRow(0, Player::redirected));
        QVERIFY2(pictureMoves(), "the other host's video does not play");
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor(firstRoom, "started=1") > 0, movieTimeoutMs);
        if (readable) {
            QTRY_VERIFY_WITH_TIMEOUT(requestsFor(firstRoom, "answer=7") > 0, 5000);
        } else {
            QTest::qWait(3000);
            QCOMPARE(requestsFor(firstRoom, "answer="), 0);
        }
    }

    // A movie of a public-looking host reaches nothing on this machine, by
    // address or by name: neither its video nor its data is asked for.
    void aPublicMovieReachesNothingOnThisMachine_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("pageScript");  // the movie asks through the page's own script
        QTest::newRow("loopback address") << QStringLiteral("127.0.0.1") << false;
        QTest::newRow("localhost") << QStringLiteral("localhost") << false;
        QTest::newRow("the page's script") << QStringLiteral("127.0.0.1") << true;
    }
    void aPublicMovieReachesNothingOnThisMachine() {
        QFETCH(QString, host);
        QFETCH(bool, pageScript);
        KIVO_REQUIRE_RUFFLE();
        const std::string site =
            "http://" + host.toStdString() + ":" + std::to_string(site_->server().port());
        if (pageScript) {
            // Past the movie's own loading: requests the page makes itself.
            const std::string script =
                "(function(){var r=new XMLHttpRequest();r.open('GET','" + site +
                "/cross.txt');r.send();fetch('" + site + "/live/" + std::to_string(firstRoom) +
                ".flv',{mode:'no-cors'});new Image().src='" + site + "/cross.txt';})";
            FlashSite::Answer answer;
            answer.redirectStatus = 302;
            answer.location = "/vendor/script.swf?topSid={topSid}&script=" +
                              QUrl::toPercentEncoding(QString::fromStdString(script)).toStdString();
            site_->serve("/vendor/script.swf", kivo::test::pageScriptMovie());
            site_->setAnswer(answer);
        } else {
            playCrossHostMovie(site + "/live/{topSid}.flv", site + "/cross.txt");
        }
        doubleClickRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor(firstRoom, "started=1") > 0, movieTimeoutMs);
        QTest::qWait(3000);
        for (const std::string& request : site_->requestLog()) {
            QVERIFY2(request.find("/cross.txt") == std::string::npos &&
                         request.find("/live/") == std::string::npos,
                     request.c_str());
        }
        QCOMPARE(site_->liveStreams(firstRoom).opened, 0);
    }
};

// The test drives the windows: closing the last one does not end it.
int main(int argc, char* argv[]) {
    return kivo::test::runPlayerTest<LiveStreamTest>(argc, argv);
}

#include "live_stream_test.moc"
