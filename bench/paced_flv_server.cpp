// The live source of the playback benchmark: serves an FLV file as an
// endless live stream on 127.0.0.1, every PERIOD ms a piece with all the
// tags whose time has come (a live source behind a bursty network), looping
// the file with its timestamps continued; and, for the program's player, a
// movie that plays it. Reached directly (mpv) and as the HTTP proxy of the
// player's site (the program's relay).
//
//   paced_flv_server FLV PERIOD_MS STAGE_WIDTH STAGE_HEIGHT MOVIE_FPS
//
// Prints "listening on 127.0.0.1:PORT", then for each stream that starts
// "stream N starts at T" (T: CLOCK_MONOTONIC in nanoseconds, the instant of
// the stream's time 0) and when it ends; runs until SIGTERM or SIGINT.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "demo/request_target.h"
#include "demo/swf_writer.h"
#include "support/local_http_server.h"
#include "support/looped_flv.h"
#include "support/test_movies.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr kivo::swf::Color stageColour{0x40, 0x40, 0x40};

struct Settings {
    std::shared_ptr<const kivo::test::LoopedFlv> flv;
    std::chrono::milliseconds period{100};
    std::string movie;
};

void answerStream(const Settings& settings, int number, httplib::Response& res) {
    auto cursor = std::make_shared<kivo::test::LoopedFlv::Cursor>(*settings.flv);
    auto piece = std::make_shared<long long>(0);
    const Clock::time_point start = Clock::now();
    std::printf("stream %d starts at %lld\n", number,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch())
                        .count()));
    std::fflush(stdout);
    const auto period = settings.period;
    res.set_chunked_content_provider(
        "video/x-flv",
        [flv = settings.flv, cursor, piece, start, period](std::size_t, httplib::DataSink& sink) {
            const auto due = start + *piece * period;
            std::this_thread::sleep_until(due);
            const long long streamMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(due - start).count();
            ++*piece;
            const std::string bytes = cursor->due(streamMs);
            return bytes.empty() || sink.write(bytes.data(), bytes.size());
        },
        [number](bool) {
            std::printf("stream %d ends\n", number);
            std::fflush(stdout);
        });
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 6) {
        std::fputs("usage: paced_flv_server FLV PERIOD_MS STAGE_WIDTH STAGE_HEIGHT MOVIE_FPS\n",
                   stderr);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    Settings settings;
    settings.flv = std::make_shared<const kivo::test::LoopedFlv>(bytes.str());
    if (!file || !settings.flv->failure().empty()) {
        std::fprintf(stderr, "paced_flv_server: %s: %s\n", argv[1],
                     file ? settings.flv->failure().c_str() : "cannot be read");
        return 1;
    }
    settings.period = std::chrono::milliseconds(std::atoi(argv[2]));
    settings.movie = kivo::test::streamMovie(stageColour, std::atoi(argv[3]), std::atoi(argv[4]),
                                             std::atoi(argv[5]));
    if (settings.period.count() < 1) {
        std::fputs("paced_flv_server: the period must be at least 1 ms\n", stderr);
        return 2;
    }

    // Blocked before the server's threads start, so that they inherit it
    // and only sigwait below takes the signal.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    int streams = 0;
    std::mutex mutex;
    kivo::test::LocalHttpServer server([&](httplib::Server& http) {
        http.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
            const kivo::RequestTarget target =
                kivo::resolveRequestTarget(req.path, req.get_header_value("Host"));
            res.set_header("Cache-Control", "no-store");
            if (target.path.ends_with(".swf")) {
                res.set_content(settings.movie, "application/x-shockwave-flash");
            } else if (target.path.ends_with(".flv")) {
                int number = 0;
                {
                    std::lock_guard lock(mutex);
                    number = ++streams;
                }
                answerStream(settings, number, res);
            } else if (target.path.ends_with("/vars.txt")) {
                res.set_content("answer=1", "text/plain");
            } else {
                res.status = 404;
            }
        });
    });
    std::printf("listening on 127.0.0.1:%d\n", server.port());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}
