// Closing the room list window in the middle of a refresh storm, 50 times in
// a row, each time in a fresh process running the program's own start-up
// path: every run must exit with status 0 within a second of the close.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hostile_responses.h"
#include "raw_server.h"

extern char** environ;

namespace kivo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int runs = 50;
// Start-up, up to the first close, may be slow under a sanitizer; the exit
// after the close may not.
constexpr auto startDeadline = 60s;
constexpr auto exitDeadline = 1s;

// The test's environment, with the offscreen platform and without proxies, so
// the driver's scans reach the local server directly.
std::vector<std::string> driverEnvironment() {
    std::vector<std::string> environment{"QT_QPA_PLATFORM=offscreen"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (name.find("proxy") == std::string_view::npos &&
            name.find("PROXY") == std::string_view::npos && name != "QT_QPA_PLATFORM") {
            environment.emplace_back(text);
        }
    }
    return environment;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

// One run of the driver, its stdout and stderr read as they come.
class DriverRun {
  public:
    DriverRun(const std::string& address, int pressesBeforeClose) {
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<std::string> args{KIVO_STORM_DRIVER, address,
                                      std::to_string(pressesBeforeClose)};
        std::vector<std::string> environment = driverEnvironment();
        if (posix_spawn(&pid_, KIVO_STORM_DRIVER, &actions, nullptr, pointers(args).data(),
                        pointers(environment).data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        fds_[0] = out[0];
        fds_[1] = err[0];
    }
    ~DriverRun() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : fds_) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    bool started() const { return pid_ > 0; }
    // Reads output until stdout holds `line` or the deadline passes.
    bool waitForLine(std::string_view line, Clock::time_point deadline) {
        while (out_.find(line) == std::string::npos) {
            if (Clock::now() >= deadline || !readSome(deadline)) {
                return false;
            }
        }
        return true;
    }
    // Waits for the process to end; its exit status, or -1 when it did not
    // exit normally before the deadline.
    int waitForExit(Clock::time_point deadline) {
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return status_;
            }
            if (Clock::now() >= deadline) {
                return -1;
            }
            readSome(std::min(deadline, Clock::now() + 5ms));
        }
    }
    const std::string& err() const { return err_; }

  private:
    // Takes whatever either pipe holds, waiting until the deadline at most;
    // false once both pipes are closed.
    bool readSome(Clock::time_point deadline) {
        pollfd p[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
        if (fds_[0] < 0 && fds_[1] < 0) {
            std::this_thread::sleep_until(deadline);
            return false;
        }
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (poll(p, 2, static_cast<int>(std::max<long long>(wait.count(), 0))) <= 0) {
            return true;
        }
        std::string* sinks[2] = {&out_, &err_};
        for (int i = 0; i < 2; ++i) {
            if (p[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(fds_[i], buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds_[i]);
                fds_[i] = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int status_ = -1;
    int fds_[2] = {-1, -1};
    std::string out_;
    std::string err_;
};

TEST(ShutdownStorm, ClosingMidStormExitsPromptlyWithStatusZero) {
    // Slow enough that every scan is still waiting when the window closes.
    auto page = std::make_shared<testing::SharedPage>();
    page->set(testing::roomPage(1, 20));
    testing::RawServer server(testing::slowPage(page, 5s));

    std::chrono::milliseconds slowest{0};
    for (int run = 0; run < runs; ++run) {
        // From closing during the very first scan to closing deep in a storm.
        const int pressesBeforeClose = (run * 37) % 120;
        SCOPED_TRACE("run " + std::to_string(run) + ", close after " +
                     std::to_string(pressesBeforeClose) + " presses");
        DriverRun driver(server.address(), pressesBeforeClose);
        ASSERT_TRUE(driver.started());
        ASSERT_TRUE(driver.waitForLine("closing\n", Clock::now() + startDeadline)) << driver.err();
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
