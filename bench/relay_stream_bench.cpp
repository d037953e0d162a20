// Benchmark: what the player's relay costs a live stream. A loopback site
// sends an endless 2 Mbit/s stream; a reader takes it for a while, first
// straight from the site (the baseline: the site and the reader alone), then
// through the relay, which carries it with libcurl as it does for the
// player's page. The relay's cost is the difference in this process's CPU
// time, per minute of stream, against the goal of 5 % of one core.
//
//   kivo_relay_stream_bench [SECONDS]     (each run; 20 unless given)
#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "relay/movie_relay.h"
#include "support/local_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double bitsPerSecond = 2'000'000;
constexpr auto pieceInterval = std::chrono::milliseconds(20);
constexpr double goalShareOfCore = 0.05;

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Run {
    double cpu = 0;    // seconds of CPU time, every thread of the process
    double wall = 0;   // seconds
    double bytes = 0;  // delivered to the reader
};

// Reads the stream at target from port (Host: host) for seconds.
Run readStream(int port, const std::string& host, const std::string& target, double seconds) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    std::atomic<double> bytes{0};
    const auto start = Clock::now();
    const double cpuBefore = cpuSeconds();
    client.Get(target, {{"Host", host}}, [&](const char*, std::size_t n) {
        bytes = bytes + static_cast<double>(n);
        return std::chrono::duration<double>(Clock::now() - start).count() < seconds;
    });
    Run run;
    run.cpu = cpuSeconds() - cpuBefore;
    run.wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.bytes = bytes;
    return run;
}

}  // namespace

int main(int argc, char* argv[]) {
    const double seconds = argc > 1 ? std::clamp(std::atof(argv[1]), 2.0, 600.0) : 20.0;
    const auto pieceBytes = static_cast<std::size_t>(
        bitsPerSecond / 8 * std::chrono::duration<double>(pieceInterval).count());

    kivo::test::LocalHttpServer site([pieceBytes](httplib::Server& s) {
        s.Get("/live.flv", [pieceBytes](const httplib::Request&, httplib::Response& res) {
            auto next = std::make_shared<Clock::time_point>(Clock::now());
            res.set_chunked_content_provider(
                "video/x-flv", [pieceBytes, next](std::size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_until(*next);
                    *next += pieceInterval;
                    const std::string piece(pieceBytes, 'v');
                    return sink.write(piece.data(), piece.size());
                });
        });
    });
    kivo::MovieRelay relay{kivo::MovieRelayOptions{}};
    if (!relay.start()) {
        std::fprintf(stderr, "relay_stream_bench: the relay did not start\n");
        return 1;
    }
    const std::string address = relay.relayMovie(site.url("/live.flv"));
    const std::size_t hostStart = address.find("://") + 3;
    const std::size_t pathStart = address.find('/', hostStart);

    const Run direct =
        readStream(site.port(), "127.0.0.1:" + std::to_string(site.port()), "/live.flv", seconds);
    const Run relayed = readStream(relay.port(), address.substr(hostStart, pathStart - hostStart),
                                   address.substr(pathStart), seconds);

    const auto share = [](const Run& run) { return run.cpu / run.wall; };
    const double cost = share(relayed) - share(direct);
    std::printf("a 2 Mbit/s live stream for %.0f s (CPU of this process, share of one core):\n",
                seconds);
    std::printf("  baseline: the site and the reader    %6.2f %%  (%.0f KB/s delivered)\n",
                100 * share(direct), direct.bytes / direct.wall / 1024);
    std::printf("  through the relay                   %6.2f %%  (%.0f KB/s delivered)\n",
                100 * share(relayed), relayed.bytes / relayed.wall / 1024);
    std::printf("  ratio relayed / baseline            %6.2f\n", share(relayed) / share(direct));
    std::printf("  the relay's own cost                %6.2f %% of a core, %.2f s CPU a minute\n",
                100 * cost, 60 * cost);
    std::printf("  goal: under %.0f %% of a core: %s\n", 100 * goalShareOfCore,
                cost < goalShareOfCore ? "met" : "MISSED");
    return 0;
}
