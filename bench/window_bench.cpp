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
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/room_list_model.h"
#include "app/room_list_window.h"
#include "demo/big_page.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int rooms = 20'000;

// Serves one fixed response on 127.0.0.1 to every connection, one at a
// time, and notes when the last byte of each response has been handed to
// the kernel.
class OneShotServer {
  public:
    explicit OneShotServer(std::string response) : response_(std::move(response)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        ::listen(fd_, 16);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~OneShotServer() {
        stopping_ = true;
        thread_.join();
        ::close(fd_);
    }

    std::string address() const { return " http://127.0.0.1:" + std::to_string(port_) + "/"; }
    Clock::time_point lastByteSent() const { return lastByte_.load(); }

  private:
    void serve() {
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            std::string request;
            char chunk[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    break;
                }
                request.append(chunk, static_cast<std::size_t>(n));
            }
            std::size_t sent = 0;
            while (sent < response_.size()) {
                const ssize_t n =
                    ::send(client, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                sent += static_cast<std::size_t>(n);
            }
            lastByte_ = Clock::now();
            ::shutdown(client, SHUT_WR);
            while (::recv(client, chunk, sizeof chunk, 0) > 0) {
            }
            ::close(client);
        }
    }

    std::string response_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<Clock::time_point> lastByte_{};
    std::thread thread_;
};

std::string homePageResponse() {
    const std::string page = kivo::bigHomePage(rooms, kivo::bigPageBytesPerRoom * rooms);
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\nContent-Length: " +
           std::to_string(page.size()) + "\r\n\r\n" + page;
}

void BM_WindowFillsFromBigPage(benchmark::State& state) {
    static OneShotServer server(homePageResponse());
    kivo::ScanOptions options;
    options.address = server.address();
    double worstLatencyMs = 0;
    double worstStallMs = 0;

    for (auto _ : state) {
        kivo::RoomListWindow window(options);
        window.show();

        // The stall probe runs from the first row until the list is complete.
        QElapsedTimer sinceTick;
        qint64 stall = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout,
                         [&] { stall = std::max(stall, sinceTick.restart()); });
        QObject::connect(window.rooms(), &QAbstractItemModel::rowsInserted, &probe, [&] {
            if (!probe.isActive()) {
                sinceTick.start();
                probe.start();
            }
        });

        QEventLoop loop;
        QObject::connect(&window, &kivo::RoomListWindow::scanFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
        loop.exec();
        const auto shown = Clock::now();
        if (probe.isActive()) {
            stall = std::max(stall, sinceTick.elapsed());
        }
        probe.stop();

        if (window.rooms()->rowCount() != rooms) {
            state.SkipWithError("the list did not fill");
            break;
        }
        const std::chrono::duration<double> latency = shown - server.lastByteSent();
        state.SetIterationTime(latency.count());
        worstLatencyMs = std::max(worstLatencyMs, latency.count() * 1000);
        worstStallMs = std::max(worstStallMs, static_cast<double>(stall));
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
