// Closing the room list window in the middle of a refresh storm, 50 times in
// a row, each time in a fresh process running the program's own start-up
// path: every run must exit with status 0 within a second of the close.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/raw_behaviours.h"
#include "support/raw_server.h"
#include "support/room_pages.h"

namespace kivo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int runs = 50;
// Start-up, up to the first close, may be slow under a sanitizer; the exit
// after the close may not.
constexpr auto startDeadline = 60s;
constexpr auto exitDeadline = 1s;

TEST(ShutdownStorm, ClosingMidStormExitsPromptlyWithStatusZero) {
    // Slow enough that every scan is still waiting when the window closes.
    auto page = std::make_shared<test::SharedPage>();
    page->set(test::roomPage(1, 20));
    test::RawServer server(test::slowPage(page, 5s));

    std::chrono::milliseconds slowest{0};
    for (int run = 0; run < runs; ++run) {
        // From closing during the very first scan to closing deep in a storm.
        const int pressesBeforeClose = (run * 37) % 120;
        SCOPED_TRACE("run " + std::to_string(run) + ", close after " +
                     std::to_string(pressesBeforeClose) + " presses");
        // The driver's scans reach the local server directly.
        test::ChildProcess driver(KIVO_STORM_DRIVER,
                                  {server.address(), std::to_string(pressesBeforeClose)},
                                  test::environmentWithoutProxy({"QT_QPA_PLATFORM=offscreen"}));
        ASSERT_TRUE(driver.started()) << driver.err();
        ASSERT_TRUE(driver.waitForOutput("closing\n", Clock::now() + startDeadline))
            << driver.err();
        const auto closedAt = Clock::now();
        const int status = driver.waitForExit(closedAt + exitDeadline);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closedAt);
        ASSERT_EQ(status, 0) << "after " << took.count() << " ms\n" << driver.err();
        slowest = std::max(slowest, took);
    }
    RecordProperty("slowest_exit_ms", static_cast<int>(slowest.count()));
    std::printf("slowest exit after the close: %lld ms\n", static_cast<long long>(slowest.count()));
}

}  // namespace
}  // namespace kivo
