// The program ends promptly once its last window, the player, closes while
// the room's live stream is still open: the relay that carries the stream
// ends after the windows, within a fraction of a second.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "demo/player_page.h"
#include "support/child_process.h"
#include "support/flash_site.h"
#include "support/room_pages.h"
#include "support/wait.h"

namespace kivo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int room = 731;
// Start-up, the first scan and the movie's first start may be slow; the
// exit after the last close may not.
constexpr auto startDeadline = 60s;
constexpr auto exitDeadline = 1s;

TEST(PlayerExit, TheProgramEndsWithinASecondOfItsLastWindowWhileAStreamIsOpen) {
    const char* ruffle = std::getenv("KIVO_RUFFLE_DIR");
    if (ruffle == nullptr ||
        !std::filesystem::exists(std::filesystem::path(ruffle) / "ruffle.js")) {
        GTEST_SKIP() << "built without Ruffle (-DKIVO_RUFFLE=OFF)";
    }
    test::FlashSite site;
    site.server().setPage(test::roomPage(room, 1));
    test::FlashSite::Answer answer;
    answer.movie = [](const std::string& topSid) { return demoPlayerMovie(topSid); };
    site.setAnswer(answer);
    const std::filesystem::path ready = std::filesystem::path(::testing::TempDir()) /
                                        ("player-exit-ready-" + std::to_string(::getpid()));
    std::filesystem::remove(ready);

    // The player's hosts go through the site, as the real site goes through
    // the system's proxy; the list's scan reaches it directly.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(site.server().port());
    test::ChildProcess driver(
        KIVO_PLAYER_EXIT_DRIVER, {site.server().address(), ready.string()},
        test::environmentWithoutProxy({"http_proxy=" + proxy, "no_proxy=127.0.0.1"}));
    ASSERT_TRUE(driver.started()) << driver.err();
    ASSERT_TRUE(test::waitUntil([&] { return site.liveStreams(room).opened > 0; }, startDeadline))
        << driver.err();
    ASSERT_EQ(site.liveStreams(room).closed, 0);
    std::ofstream(ready).put('1');
    ASSERT_TRUE(driver.waitForOutput("closing\n", Clock::now() + startDeadline)) << driver.err();
    const auto closedAt = Clock::now();
    const int status = driver.waitForExit(closedAt + exitDeadline);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closedAt);
    std::filesystem::remove(ready);
    ASSERT_EQ(status, 0) << "after " << took.count() << " ms\n" << driver.err();
    std::printf("exit after the last close: %lld ms\n", static_cast<long long>(took.count()));
}

}  // namespace
}  // namespace kivo
