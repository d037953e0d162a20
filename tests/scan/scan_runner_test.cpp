/*
 * Tests ScanRunner, which runs each job given to startNewest on a thread of its own and passes it
 * a cancel flag. Starting a job cancels every older job still running, finished threads are
 * reaped, and stopAll or destruction cancels and joins whatever remains. A constructor taking a
 * thread factory lets a test make thread creation fail, which startNewest reports as a failed
 * Outcome.
 */
#include "scan/scan_runner.h"

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "support/wait.h"

namespace kivo {
namespace {

using namespace std::chrono_literals;

// A job that runs until it is cancelled, counting how it ended.
struct Counters {
    std::atomic<int> cancelled{0};
    std::atomic<int> running{0};
};

ScanRunner::Job waitForCancel(Counters& counters) {
    // The job captures counters by reference, so counters must outlive the runner's threads. It
    // polls the flag every millisecond.
    return [&counters](const std::atomic<bool>& cancel) {
        ++counters.running;
        while (!cancel) {
            std::this_thread::sleep_for(1ms);
        }
        --counters.running;
        ++counters.cancelled;
    };
}

TEST(ScanRunner, NewestSupersedesEveryOlderJob) {
    Counters counters;
    ScanRunner runner;
    for (int i = 0; i < 200; ++i) {
        runner.startNewest(waitForCancel(counters));
    }
    // Superseded jobs end by themselves; only the newest keeps running.
    test::waitUntil([&] { return counters.cancelled >= 199; }, 10s);
    EXPECT_EQ(counters.cancelled, 199);
    EXPECT_EQ(runner.liveThreads(), 1);
    runner.stopAll();
    // stopAll cancels the newest job and joins it before returning.
    EXPECT_EQ(counters.cancelled, 200);
    EXPECT_EQ(runner.liveThreads(), 0);
}

TEST(ScanRunner, DestructionCancelsAndJoins) {
    Counters counters;
    {
        ScanRunner runner;
        runner.startNewest(waitForCancel(counters));
        ASSERT_TRUE(test::waitUntil([&] { return counters.running > 0; }, 10s));
    }
    // Leaving the scope destroyed the runner, which cancelled the running job and joined it.
    EXPECT_EQ(counters.cancelled, 1);
    EXPECT_EQ(counters.running, 0);
}

TEST(ScanRunner, FinishedJobsAreReaped) {
    ScanRunner runner;
    std::atomic<int> runs{0};
    for (int i = 0; i < 50; ++i) {
        runner.startNewest([&runs](const std::atomic<bool>&) { ++runs; });
    }
    runner.stopAll();
    EXPECT_EQ(runs, 50);
    EXPECT_EQ(runner.liveThreads(), 0);
}

TEST(ScanRunner, AThreadThatCannotStartIsReported) {
    std::atomic<int> ran{0};
    // The factory throws the error std::thread throws when it cannot create a thread, so the job
    // never runs and no thread is counted.
    ScanRunner runner([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    const Outcome<> started = runner.startNewest([&ran](const std::atomic<bool>&) { ++ran; });
    EXPECT_FALSE(started);
    EXPECT_FALSE(started.reason().empty());
    EXPECT_EQ(runner.liveThreads(), 0);
    EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace kivo
