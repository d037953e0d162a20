// Benchmark: from the double-click on a room to the first request of the
// room's Flash movie (Ruffle started, movie fetched and running), against a
// baseline in the same process: an ordinary web page at the same address
// that makes the same request from a script.
//
//   flash_movie_bench [ROUNDS]     (offscreen; environment as the window tests)
#include <QApplication>
#include <QEventLoop>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/player_window.h"
#include "app/program_state.h"
#include "app/room_list_model.h"
#include "app/room_list_window.h"
#include "app/ruffle_scheme.h"
#include "flash_site.h"
#include "page_server.h"

namespace {

using kivo::testing::FlashSite;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int firstRoom = 500;
constexpr int rooms = 40;
constexpr double goalMs = 1500;

const char* const baselinePage =
    "<!DOCTYPE html><title>baseline</title><script>"
    "fetch('vars.txt?topSid=' + new URLSearchParams(location.search).get('topSid'));"
    "</script>";

void doubleClickRow(kivo::RoomListWindow& list, int row) {
    QTableView* view = list.roomList();
    view->scrollTo(list.rooms()->index(row, kivo::columnIndex(kivo::RoomColumn::name)));
    const QRect cell =
        view->visualRect(list.rooms()->index(row, kivo::columnIndex(kivo::RoomColumn::name)));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

// Milliseconds from the double-click on row to the first request naming its
// room, or -1 after 20 s. KIVO_BENCH_VERBOSE=1 also prints when the player
// address was asked for (the navigation, then Ruffle fetching the movie).
double timeToFirstRequest(kivo::RoomListWindow& list, FlashSite& site, int row) {
    const std::string room = std::to_string(firstRoom + row);
    const auto start = FlashSite::Clock::now();
    doubleClickRow(list, row);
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    kivo::registerRuffleScheme();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int rounds = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, rooms / 2) : 8;
    if (!kivo::ruffleInstalled()) {
        std::fprintf(stderr, "flash_movie_bench: no Ruffle in %s (set KIVO_RUFFLE_DIR)\n",
                     qPrintable(kivo::ruffleDirectory()));
        return 1;
    }

    FlashSite site;
    site.server().setPage(kivo::testing::PageServer::pageWithRooms(firstRoom, rooms));
    const std::string proxy = "http://127.0.0.1:" + std::to_string(site.server().port());
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::setenv("no_proxy", "127.0.0.1", 1);
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    kivo::ScanOptions options;
    options.address = site.server().address();
    kivo::RoomListWindow list(options);
    list.show();
    QSignalSpy finished(&list, &kivo::RoomListWindow::scanFinished);
    if (!finished.wait(10000) || list.rooms()->rowCount() != rooms) {
        std::fprintf(stderr, "flash_movie_bench: the room list did not fill\n");
        return 1;
    }

    // Each round plays a room not played before, in the open player, as a
    // user going from room to room does; baseline and movie alternate.
    std::vector<double> movie;
    std::vector<double> page;
    double cold = -1;
    int row = 0;
    for (int round = 0; round <= rounds; ++round) {
        site.setAnswer({});
        const double movieMs = timeToFirstRequest(list, site, row++);
        if (round == 0) {
            cold = movieMs;  // Ruffle's first start in the process
        } else {
            movie.push_back(movieMs);
        }
        site.setAnswer({"text/html; charset=utf-8", baselinePage});
        page.push_back(timeToFirstRequest(list, site, row++));
    }
    delete kivo::currentPlayerWindow();

    const double movieMedian = median(movie);
    const double pageMedian = median(page);
    std::printf("double-click to the first request, %d rounds (median; min-max):\n", rounds);
    std::printf("  Flash movie, first in the process   %7.0f ms\n", cold);
    std::printf("  Flash movie, next rooms             %7.0f ms; %.0f-%.0f\n", movieMedian,
                *std::min_element(movie.begin(), movie.end()),
                *std::max_element(movie.begin(), movie.end()));
    std::printf("  baseline: web page, same request    %7.0f ms; %.0f-%.0f\n", pageMedian,
                *std::min_element(page.begin(), page.end()),
                *std::max_element(page.begin(), page.end()));
    std::printf("  ratio movie / page                  %7.1f\n", movieMedian / pageMedian);
    const double worst = std::max(cold, *std::max_element(movie.begin(), movie.end()));
    std::printf("  goal: under %.0f ms: %s (worst %.0f ms)\n", goalMs,
                worst >= 0 && worst < goalMs ? "met" : "MISSED", worst);
    return 0;
}
