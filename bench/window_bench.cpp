// The room list window filling from a 10 MB home page with 20,000 markers,
// served on loopback, on the offscreen platform. Per scan it measures:
//   latency_ms  from the last byte leaving the server to scanFinished with
//               every row in the list (the reported time);
//   stall_ms    the longest the UI thread went without running a 1 ms timer
//               while rows arrived (first row to scanFinished).
// Goals: latency within 300 ms, stall under 50 ms.
//
//   build/bench/kivo_window_bench
//   build/bench/kivo_window_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

#include "app/room_list_model.h"
#include "app/room_list_window.h"
#include "demo/big_page.h"
#include "support/http_text.h"
#include "support/raw_server.h"
#include "support/window_driver.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int rooms = 20'000;

// Serves the big home page on 127.0.0.1 to every connection and notes when
// the last byte of each response has been handed to the kernel.
class BigPageServer {
  public:
    BigPageServer()
        : response_(
              kivo::test::okResponse(kivo::bigHomePage(rooms, kivo::bigPageBytesPerRoom * rooms))),
          server_([this](kivo::test::RawConnection& connection) {
              if (!connection.readRequest().empty() && connection.send(response_)) {
                  lastByte_ = Clock::now();
              }
          }) {}

    std::string address() const { return server_.address(); }
    Clock::time_point lastByteSent() const { return lastByte_.load(); }

  private:
    const std::string response_;
    std::atomic<Clock::time_point> lastByte_{};
    // Last, so that its threads stop before what they use goes away.
    kivo::test::RawServer server_;
};

void BM_WindowFillsFromBigPage(benchmark::State& state) {
    static BigPageServer server;
    kivo::ScanOptions options;
    options.address = server.address();
    double worstLatencyMs = 0;
    double worstStallMs = 0;

    for (auto _ : state) {
        // The stall probe runs from the first row until the list is complete.
        kivo::test::UiStallProbe probe(1, Qt::PreciseTimer);
        kivo::RoomListWindow window(options);
        window.show();
        QObject::connect(window.rooms(), &QAbstractItemModel::rowsInserted, &window, [&] {
            if (!probe.running()) {
                probe.start();
            }
        });

        QEventLoop loop;
        QObject::connect(&window, &kivo::RoomListWindow::scanFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
        loop.exec();
        const auto shown = Clock::now();
        probe.stop();

        if (window.rooms()->rowCount() != rooms) {
            state.SkipWithError("the list did not fill");
            break;
        }
        const std::chrono::duration<double> latency = shown - server.lastByteSent();
        state.SetIterationTime(latency.count());
        worstLatencyMs = std::max(worstLatencyMs, latency.count() * 1000);
        worstStallMs = std::max(worstStallMs, static_cast<double>(probe.longestGapMs()));
    }
    state.counters["worst_latency_ms"] = worstLatencyMs;
    state.counters["worst_stall_ms"] = worstStallMs;
}
BENCHMARK(BM_WindowFillsFromBigPage)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
