// Benchmark: from the double-click on a room to the first request of the
// room's Flash movie (Ruffle started, movie fetched and running), against a
// baseline in the same process: an ordinary web page at the same address
// that makes the same request from a script. Then, beside it, from the
// double-click to the first frame of a live stream shown: the demo player's
// (H.263) and an H.264 + AAC one that ffmpeg makes first.
//
// As the program does, the player is got ready in the background first
// (preparePlayerWindow), unless --no-prepare is given.
//
//   flash_movie_bench [ROUNDS] [--no-prepare]   (offscreen; environment as the window tests)
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/player_controller.h"
#include "app/player_window.h"
#include "app/program_state.h"
#include "app/qt_text.h"
#include "app/room_list_model.h"
#include "app/room_list_window.h"
#include "app/ruffle_scheme.h"
#include "demo/player_page.h"
#include "support/flash_site.h"
#include "support/room_pages.h"
#include "support/test_movies.h"
#include "support/test_streams.h"
#include "support/window_driver.h"

namespace {

using kivo::test::FlashSite;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int firstRoom = 500;
constexpr int rooms = 40;
// The first movie (the player got ready) and each next one.
constexpr double firstGoalMs = 500;
constexpr double nextGoalMs = 300;

const char* const baselinePage =
    "<!DOCTYPE html><title>baseline</title><script>"
    "fetch('vars.txt?topSid=' + new URLSearchParams(location.search).get('topSid'));"
    "</script>";

// Milliseconds from the double-click on row to the first request naming its
// room, or -1 after 20 s. KIVO_BENCH_VERBOSE=1 also prints when the player
// address was asked for (the navigation, then Ruffle fetching the movie).
double timeToFirstRequest(kivo::RoomListWindow& list, FlashSite& site, int row) {
    const std::string room = std::to_string(firstRoom + row);
    const auto start = FlashSite::Clock::now();
    kivo::test::doubleClickRow(list, row);
    double found = -1;
    const std::size_t playerBefore = site.playerRequestTimes().size();
    // An event loop that never sleeps, as the program's own: QTest's waits
    // sleep between rounds of events, which slows the engine's requests to
    // the program's scheme (answered on this thread) many times over.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        for (const auto& request : site.variableRequests()) {
            if (request.topSid == room && request.at >= start) {
                found = Milliseconds(request.at - start).count();
                loop.quit();
                return;
            }
        }
        if (FlashSite::Clock::now() - start > std::chrono::seconds(20)) {
            loop.quit();
        }
    });
    poll.start(2);
    loop.exec();
    if (std::getenv("KIVO_BENCH_VERBOSE") != nullptr) {
        const auto times = site.playerRequestTimes();
        std::fprintf(stderr, "room %s: first request %.0f ms; player address asked at",
                     room.c_str(), found);
        for (std::size_t i = playerBefore; i < times.size(); ++i) {
            std::fprintf(stderr, " %.0f", Milliseconds(times[i] - start).count());
        }
        std::fprintf(stderr, " ms\n");
    }
    return found;
}

// Pixels in the colour of the demo stream's clock, which only its video
// shows (the movie's own drawing has other colours).
int clockPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            const int distance =
                std::abs(p.red() - 0xf0) + std::abs(p.green() - 0xd0) + std::abs(p.blue() - 0x70);
            count += distance < 60 ? 1 : 0;
        }
    }
    return count;
}

// Milliseconds from the double-click on row until, once streamAsked()
// holds, a picture of the view passes shown; -1 after 20 s.
double timeToPicture(kivo::RoomListWindow& list, int row, const std::function<bool()>& streamAsked,
                     const std::function<bool(const QImage&)>& shown) {
    const auto start = FlashSite::Clock::now();
    kivo::test::doubleClickRow(list, row);
    double found = -1;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (FlashSite::Clock::now() - start > std::chrono::seconds(20)) {
            loop.quit();
            return;
        }
        if (!streamAsked()) {
            return;
        }
        if (shown(kivo::test::currentPlayer()->webView()->grab().toImage())) {
            found = Milliseconds(FlashSite::Clock::now() - start).count();
            loop.quit();
        }
    });
    poll.start(10);
    loop.exec();
    return found;
}

// Milliseconds from the double-click on row to the view first showing a
// frame of the room's live stream (its clock drawn), or -1 after 20 s.
double timeToStreamFrame(kivo::RoomListWindow& list, FlashSite& site, int row) {
    const auto room = static_cast<std::uint64_t>(firstRoom + row);
    return timeToPicture(
        list, row, [&] { return site.liveStreams(room).opened > 0; },
        [](const QImage& image) { return clockPixels(image) > 300; });
}

// Pixels far from both black (the page) and background (the movie's
// stage): the picture of a stream.
int streamPixels(const QImage& image, kivo::swf::Color background) {
    int count = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor p = image.pixelColor(x, y);
            const int fromBlack = p.red() + p.green() + p.blue();
            const int fromStage = std::abs(p.red() - background.red) +
                                  std::abs(p.green() - background.green) +
                                  std::abs(p.blue() - background.blue);
            count += fromBlack > 60 && fromStage > 60 ? 1 : 0;
        }
    }
    return count;
}

// Milliseconds from the double-click on row to a quarter of the view
// showing the stream at path, or -1 after 20 s.
double timeToStreamPicture(kivo::RoomListWindow& list, FlashSite& site, int row,
                           const std::string& path, kivo::swf::Color background) {
    const int before = site.pacedStreams(path).opened;
    return timeToPicture(
        list, row, [&] { return site.pacedStreams(path).opened > before; },
        [background](const QImage& image) {
            return streamPixels(image, background) * 4 * 4 > image.width() * image.height();
        });
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    kivo::test::prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const std::unique_ptr<kivo::MovieRelay> relay = kivo::startPlayerRelay();
    kivo::PlayerController controller(relay.get());
    kivo::test::setTestPlayer(&controller);
    int rounds = 8;
    bool prepare = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--no-prepare") {
            prepare = false;
        } else {
            rounds = std::clamp(std::atoi(argv[i]), 1, (rooms - 2) / 4);
        }
    }
    if (!kivo::ruffleInstalled()) {
        std::fprintf(stderr, "flash_movie_bench: no Ruffle in %s (set KIVO_RUFFLE_DIR)\n",
                     qPrintable(kivo::ruffleDirectory()));
        return 1;
    }

    FlashSite site;
    site.server().setPage(kivo::test::roomPage(firstRoom, rooms));
    kivo::test::proxySiteHostsThrough(site.server().port());

    kivo::ScanOptions options;
    options.address = site.server().address();
    const std::unique_ptr<kivo::RoomListWindow> opened(kivo::test::openRoomList(options));
    if (!opened || opened->rooms()->rowCount() != rooms) {
        std::fprintf(stderr, "flash_movie_bench: the room list did not fill\n");
        return 1;
    }
    kivo::RoomListWindow& list = *opened;

    if (prepare) {
        // As the program does once its first scan has ended; then, as a user
        // would, a moment for the page to settle before the first double-click.
        kivo::PlayerWindow* ready = controller.prepare(
            QUrl(kivo::toQString(list.rooms()->cellText(0, kivo::RoomColumn::address))));
        if (ready == nullptr ||
            !QSignalSpy(ready->webView(), &QWebEngineView::loadFinished).wait(30000)) {
            std::fprintf(stderr, "flash_movie_bench: the player did not get ready\n");
            return 1;
        }
        QTest::qWait(3000);
    }

    // Each round plays a room not played before, in the open player, as a
    // user going from room to room does: movies one after another, then the
    // baseline pages one after another (a page of another site between two
    // movies would cost each movie a new page process).
    std::vector<double> movie;
    std::vector<double> page;
    int row = 0;
    site.setAnswer({});
    const double cold = timeToFirstRequest(list, site, row++);  // the first in the process
    for (int round = 0; round < rounds; ++round) {
        movie.push_back(timeToFirstRequest(list, site, row++));
    }
    site.setAnswer({"text/html; charset=utf-8", baselinePage});
    for (int round = 0; round < rounds; ++round) {
        page.push_back(timeToFirstRequest(list, site, row++));
    }
    // The demo site's own player, playing each room's live stream.
    FlashSite::Answer live;
    live.movie = [](const std::string& topSid) { return kivo::demoPlayerMovie(topSid); };
    site.setAnswer(live);
    std::vector<double> moving;
    for (int round = 0; round < rounds; ++round) {
        moving.push_back(timeToStreamFrame(list, site, row++));
    }
    // The same with an H.264 + AAC stream, which the engine decodes.
    std::string why;
    const std::string h264 = kivo::test::h264AacFlv(60, why);
    std::vector<double> h264Shown;
    if (h264.empty()) {
        std::fprintf(stderr, "flash_movie_bench: no H.264 stream: %s\n", why.c_str());
    } else {
        constexpr kivo::swf::Color stage{0x60, 0x20, 0x60};
        site.serveStream("/live/h264.flv", h264, 60);
        site.serve("/vendor/player.swf", kivo::test::streamMovie(stage));
        FlashSite::Answer player;
        player.redirectStatus = 302;
        player.location = "/vendor/player.swf?src=/live/h264.flv&topSid={topSid}";
        site.setAnswer(player);
        for (int round = 0; round < rounds && row < rooms; ++round) {
            h264Shown.push_back(timeToStreamPicture(list, site, row++, "/live/h264.flv", stage));
        }
    }
    delete kivo::test::currentPlayer();

    const double movieMedian = median(movie);
    const double pageMedian = median(page);
    std::printf("double-click to the first request, %d rounds (median; min-max):\n", rounds);
    std::printf("  Flash movie, first in the process   %7.0f ms (%s)\n", cold,
                prepare ? "player got ready first" : "--no-prepare");
    std::printf("  Flash movie, next rooms             %7.0f ms; %.0f-%.0f\n", movieMedian,
                *std::min_element(movie.begin(), movie.end()),
                *std::max_element(movie.begin(), movie.end()));
    std::printf("  baseline: web page, same request    %7.0f ms; %.0f-%.0f\n", pageMedian,
                *std::min_element(page.begin(), page.end()),
                *std::max_element(page.begin(), page.end()));
    std::printf("  ratio movie / page                  %7.1f\n", movieMedian / pageMedian);
    std::printf("  demo live stream, first frame shown  %7.0f ms; %.0f-%.0f\n", median(moving),
                *std::min_element(moving.begin(), moving.end()),
                *std::max_element(moving.begin(), moving.end()));
    if (!h264Shown.empty()) {
        std::printf("  H.264 live stream, first frame shown %7.0f ms; %.0f-%.0f\n",
                    median(h264Shown), *std::min_element(h264Shown.begin(), h264Shown.end()),
                    *std::max_element(h264Shown.begin(), h264Shown.end()));
    }
    std::printf("  goal: first movie <= %.0f ms: %s; next rooms (median) <= %.0f ms: %s\n",
                firstGoalMs, cold >= 0 && cold <= firstGoalMs ? "met" : "MISSED", nextGoalMs,
                movieMedian >= 0 && movieMedian <= nextGoalMs ? "met" : "MISSED");
    return 0;
}
