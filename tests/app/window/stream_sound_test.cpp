// Every sound a Flash live stream carries is heard: a room's player plays
// an FLV stream with a tone in each audio format, rate and channel count
// that FLV holds, and the test listens on a null sink of a PulseAudio
// daemon of its own, where the web engine plays.
#include <QObject>
#include <QTest>
#include <algorithm>
#include <memory>
#include <span>
#include <string>

#include "support/flash_player_fixture.h"
#include "support/peer_required.h"
#include "support/pulse_sink.h"
#include "support/test_movies.h"
#include "support/test_streams.h"
#include "support/window_driver.h"

using kivo::test::FlashSite;
using kivo::test::PulseNullSink;

namespace {

constexpr int firstRoom = 910;
constexpr kivo::swf::Color streamBackground{0x20, 0x50, 0x30};
constexpr const char* streamPath = "/live/sound.flv";
// Long enough for any row: the stream is endless while the test listens.
constexpr int streamSeconds = 20;
// A window of the recording, and the RMS above which it holds sound: the
// tone is 0.4 of full scale (RMS some 9000), the null sink's silence 0.
constexpr int listenMs = 500;
constexpr double heardRms = 1000;
// How long after the stream was asked for its sound must be heard.
constexpr int soundTimeoutMs = 15000;

}  // namespace

// Ends the test when a tool it needs is missing: a failure where the test
// tools must be there, a skip otherwise.
#define KIVO_REQUIRE_TOOL(why)                     \
    do {                                           \
        if (!(why).empty()) {                      \
            if (kivo::test::peerToolsRequired()) { \
                QFAIL((why).c_str());              \
            }                                      \
            QSKIP((why).c_str());                  \
        }                                          \
    } while (false)

class StreamSoundTest : public QObject, kivo::test::FlashPlayerFixture {
    Q_OBJECT

  private:
    // The last milliseconds of what the sink played.
    std::vector<std::int16_t> lastRecorded(int ms) const {
        std::vector<std::int16_t> samples = sink_->recorded();
        const auto wanted = static_cast<std::size_t>(PulseNullSink::recordRate) * ms / 1000;
        if (samples.size() < wanted) {
            return {};
        }
        samples.erase(samples.begin(), samples.end() - static_cast<std::ptrdiff_t>(wanted));
        return samples;
    }

    std::unique_ptr<PulseNullSink> sink_;

  private slots:
    void initTestCase() {
        sink_ = std::make_unique<PulseNullSink>();
        KIVO_REQUIRE_TOOL(sink_->failure());
        // Read when the web engine first plays sound, which is later.
        qputenv("PULSE_SERVER", QByteArray::fromStdString(sink_->server()));
        startSite(firstRoom, 1);
    }
    void init() { QVERIFY(openList()); }
    void cleanup() {
        closeWindows();
        if (sink_) {
            sink_->stopRecording();
        }
    }

    void everySoundIsHeard_data() {
        QTest::addColumn<QString>("encoder");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        struct Format {
            const char* name;
            const char* encoder;
            std::vector<int> rates;
            int maxChannels;
        };
        // The rates FLV holds for each format (ffmpeg writes each of these).
        const Format formats[] = {
            {"PCM", "pcm_s16le", {5512, 11025, 22050, 44100}, 2},
            {"ADPCM", "adpcm_swf", {11025, 22050, 44100}, 2},
            {"MP3", "libmp3lame", {11025, 22050, 44100}, 2},
            {"Nellymoser", "nellymoser", {8000, 11025, 16000, 22050, 44100}, 1},
            {"Speex", "libspeex", {16000}, 1},
            {"AAC", "aac", {8000, 11025, 16000, 22050, 32000, 44100, 48000}, 2},
        };
        for (const Format& format : formats) {
            for (const int rate : format.rates) {
                for (int channels = 1; channels <= format.maxChannels; ++channels) {
                    const QString name =
                        QStringLiteral("%1 %2 Hz %3")
                            .arg(QLatin1String(format.name))
                            .arg(rate)
                            .arg(channels == 1 ? QStringLiteral("mono") : QStringLiteral("stereo"));
                    QTest::newRow(qPrintable(name))
                        << QString::fromLatin1(format.encoder) << rate << channels;
                }
            }
        }
    }
    void everySoundIsHeard() {
        QFETCH(QString, encoder);
        QFETCH(int, rate);
        QFETCH(int, channels);
        KIVO_REQUIRE_RUFFLE();
        std::string why;
        std::string stream =
            kivo::test::toneFlv(encoder.toStdString(), rate, channels, streamSeconds, why);
        KIVO_REQUIRE_TOOL(why);
        site_->serve("/vendor/player.swf", kivo::test::streamMovie(streamBackground));
        site_->serveStream(streamPath, std::move(stream), streamSeconds);
        FlashSite::Answer answer;
        answer.redirectStatus = 302;
        answer.location = std::string("/vendor/player.swf?src=") + streamPath + "&topSid={topSid}";
        site_->setAnswer(answer);
        QVERIFY2(sink_->startRecording(), sink_->failure().c_str());

        doubleClickRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(site_->pacedStreams(streamPath).opened > 0,
                                 kivo::test::movieTimeoutMs);
        double rms = 0;
        QTRY_VERIFY2_WITH_TIMEOUT((rms = kivo::test::rmsOf(lastRecorded(listenMs))) > heardRms,
                                  qPrintable(QStringLiteral("silent: RMS %1").arg(rms)),
                                  soundTimeoutMs);
        // Heard as it is: at its own pitch, not played at another rate.
        QTest::qWait(1000);
        const std::vector<std::int16_t> second = lastRecorded(1000);
        const double hz = kivo::test::toneFrequencyOf(second, PulseNullSink::recordRate);
        qInfo("%s: RMS %.0f, %.0f Hz", QTest::currentDataTag(), kivo::test::rmsOf(second), hz);
        QVERIFY2(std::abs(hz - kivo::test::toneHz) < kivo::test::toneHz * 0.03,
                 qPrintable(QStringLiteral("the tone sounds at %1 Hz").arg(hz)));
    }
};

// The test drives the windows: closing the last one does not end it.
int main(int argc, char* argv[]) {
    return kivo::test::runPlayerTest<StreamSoundTest>(argc, argv);
}

#include "stream_sound_test.moc"
