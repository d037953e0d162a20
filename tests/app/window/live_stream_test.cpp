// A room's player playing its live stream (HTTP-FLV through NetStream): the
// picture moves while the endless stream arrives, with sound, and the
// stream's connection ends as soon as the room changes or the window closes.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTest>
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

using kivo::PlayerWindow;
using kivo::test::FlashSite;
using kivo::test::movieTimeoutMs;

namespace {

constexpr int firstRoom = 731;
constexpr kivo::swf::Color streamBackground{0x60, 0x20, 0x60};
// How soon the site must see a stream's connection closed.
constexpr int streamEndMs = 2000;
// The H.264 + AAC stream ffmpeg makes for the test, and where it is served.
constexpr int h264Seconds = 60;
constexpr const char* h264Path = "/live/h264.flv";

// Pixels that differ clearly between two pictures of the same size.
int changedPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return -1;
    }
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            changed += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                                   std::abs(p.blue() - q.blue()) >
                               48
                           ? 1
                           : 0;
        }
    }
    return changed;
}

}  // namespace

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
    QImage grabView() { return this->player()->webView()->grab().toImage(); }
    // Plays room row and waits until its stream has been asked for.
    bool playRow(int row, Player player = Player::demo) {
        doubleClickRow(row);
        return QTest::qWaitFor(
            [&] {
                return player == Player::h264 ? site_->pacedStreams(h264Path).opened > 0
                                              : site_->liveStreams(firstRoom + row).opened > 0;
            },
            movieTimeoutMs);
    }

    std::string h264Stream_;
    std::string h264Why_;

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
        if (player == Player::h264 && h264Stream_.empty()) {
            if (kivo::test::peerToolsRequired()) {
                QFAIL(h264Why_.c_str());
            }
            QSKIP(h264Why_.c_str());
        }
        answerWith(player);
        QVERIFY(playRow(0, player));
        // The picture moves: the stream's clock runs.
        QImage before = grabView();
        // A grab is a whole readback of the view: a few a second, not a busy loop.
        bool moving = false;
        for (int i = 0; i < 40 && !moving; ++i) {
            QTest::qWait(250);
            const QImage now = grabView();
            moving = changedPixels(before, now) > 200;
            before = now;
        }
        QVERIFY2(moving, "the view does not change");
        const QImage first = grabView();
        QTest::qWait(2000);
        QVERIFY2(changedPixels(first, grabView()) > 200, "two pictures 2 s apart are the same");
        // It sounds, and the endless stream is still arriving.
        QTRY_VERIFY_WITH_TIMEOUT(this->player()->webView()->page()->recentlyAudible(), 5000);
        if (player == Player::h264) {
            QCOMPARE(site_->pacedStreams(h264Path).closed, 0);
        } else {
            QCOMPARE(site_->liveStreams(firstRoom).closed, 0);
        }
    }

    void switchingRoomsEndsTheStream() {
        KIVO_REQUIRE_RUFFLE();
        answerWith(Player::redirected);
        QVERIFY(playRow(0));
        QVERIFY(playRow(1));
        QTRY_VERIFY_WITH_TIMEOUT(site_->liveStreams(firstRoom).closed == 1, streamEndMs);
        QCOMPARE(site_->liveStreams(firstRoom + 1).closed, 0);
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

    void closingTheWindowEndsTheStream() {
        KIVO_REQUIRE_RUFFLE();
        answerWith(Player::demo);
        QVERIFY(playRow(0));
        QPointer<PlayerWindow> window = player();
        window->close();
        QTRY_VERIFY(window.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(site_->liveStreams(firstRoom).closed == 1, streamEndMs);
    }
};

// The test drives the windows: closing the last one does not end it.
int main(int argc, char* argv[]) {
    return kivo::test::runPlayerTest<LiveStreamTest>(argc, argv);
}

#include "live_stream_test.moc"
