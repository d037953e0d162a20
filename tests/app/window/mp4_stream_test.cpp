// A movie playing an MP4 (H.264 and AAC) through NetStream, as the plug-in
// played it: the video moves inside the movie's own video object, the
// emulator shows no player of its own over the movie, and the file is
// fetched once.
#include <QObject>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <string>

#include "app/player_window.h"
#include "support/flash_player_fixture.h"
#include "support/peer_required.h"
#include "support/test_movies.h"
#include "support/test_streams.h"

using kivo::test::FlashSite;
using kivo::test::movieTimeoutMs;

namespace {

constexpr int firstRoom = 731;
constexpr kivo::swf::Color streamBackground{0x60, 0x20, 0x60};
constexpr const char* mp4Path = "/media/clip.mp4";

}  // namespace

class Mp4StreamTest : public QObject, kivo::test::FlashPlayerFixture {
    Q_OBJECT

  private:
    // How often the site was asked for the MP4.
    int mp4Requests() {
        const std::vector<std::string> log = site_->requestLog();
        return static_cast<int>(std::count_if(
            log.begin(), log.end(), [](const std::string& r) { return r.ends_with(mp4Path); }));
    }
    // The video elements in the emulator's player (its own video player
    // shows a file it does not read in one); -1 when the page does not say.
    int emulatorVideoElements() {
        int count = -1;
        bool done = false;
        player()->webView()->page()->runJavaScript(
            QStringLiteral("(function(){var p=document.getElementById('player');"
                           "var r=p&&p.shadowRoot;return r?r.querySelectorAll('video').length:-1;"
                           "})()"),
            [&](const QVariant& result) {
                count = result.isValid() ? result.toInt() : -1;
                done = true;
            });
        (void)QTest::qWaitFor([&] { return done; }, 5000);
        return count;
    }

  private slots:
    void initTestCase() { startSite(firstRoom, 1); }
    void init() { QVERIFY(openList()); }
    void cleanup() { closeWindows(); }

    void anMp4PlaysInsideTheMovie_data() {
        QTest::addColumn<bool>("moovFirst");
        QTest::newRow("moov first") << true;
        QTest::newRow("moov last") << false;
    }
    void anMp4PlaysInsideTheMovie() {
        QFETCH(bool, moovFirst);
        KIVO_REQUIRE_RUFFLE();
        std::string why;
        const std::string mp4 =
            kivo::test::h264AacMp4({.seconds = 30, .moovFirst = moovFirst}, why);
        if (mp4.empty()) {
            if (kivo::test::peerToolsRequired()) {
                QFAIL(why.c_str());
            }
            QSKIP(why.c_str());
        }
        site_->serve(mp4Path, mp4, "video/mp4");
        site_->serve("/vendor/player.swf", kivo::test::streamMovie(streamBackground));
        FlashSite::Answer answer;
        answer.redirectStatus = 302;
        answer.location = std::string("/vendor/player.swf?src=") + mp4Path + "&topSid={topSid}";
        site_->setAnswer(answer);
        doubleClickRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(mp4Requests() > 0, movieTimeoutMs);
        QVERIFY2(pictureMoves(), "the movie's video does not move");
        QCOMPARE(emulatorVideoElements(), 0);
        QCOMPARE(mp4Requests(), 1);
    }
};

// The test drives the windows: closing the last one does not end it.
int main(int argc, char* argv[]) {
    return kivo::test::runPlayerTest<Mp4StreamTest>(argc, argv);
}

#include "mp4_stream_test.moc"
