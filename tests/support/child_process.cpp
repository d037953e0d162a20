/*
 * Starts a child with posix_spawn, with its stdout and stderr each on a pipe, and gathers both
 * into strings as they arrive. waitForOutput and waitForExit both drive readSome, which polls the
 * two read ends, appends each chunk to out_ or err_, and closes a pipe once it reports end of
 * file. waitForExit stores the exit status in status_, and the destructor checks status_ to decide
 * whether the child still has to be killed and reaped. err_ also carries the reason when the spawn
 * fails. findProgram searches PATH, and runChild starts a child and waits for it to end.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kivo::test {
namespace {

// Builds argv/envp form: one pointer into each string, then the terminating null. The pointers
// refer into texts, so texts must outlive their use.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment) {
    // Each array holds the read end at [0] and the write end at [1].
    int out[2];
    int err[2];
    // Close-on-exec: the child keeps only the copies made on 1 and 2.
    if (pipe2(out, O_CLOEXEC) != 0) {
        // pid_ stays -1, so started() is false and waitForExit returns -1.
        return;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 on 1 and 2 lose close-on-exec, so the child keeps only those.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> argvTexts{program};
    argvTexts.insert(argvTexts.end(), args.begin(), args.end());
    // A copy of the environment, because pointers needs mutable strings.
    std::vector<std::string> envTexts = environment;
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr,
                                    pointers(argvTexts).data(), pointers(envTexts).data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the read ends would never reach end of file after
    // the child exits.
    close(out[1]);
    close(err[1]);
    fds_[0] = out[0];
    fds_[1] = err[0];
    if (spawned != 0) {
        // With pid_ at -1, the destructor kills nothing. The read ends stay in fds_ and are closed
        // there.
        pid_ = -1;
        err_ = std::string("cannot start: ") + std::strerror(spawned);
    }
}

ChildProcess::~ChildProcess() {
    // status_ below 0 means the child was never reaped. Killing it and then waiting reaps it even
    // when it is still running.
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

bool ChildProcess::waitForOutput(std::string_view text, Clock::time_point deadline) {
    // out_ keeps everything read so far, so text written before an earlier call also counts.
    while (out_.find(text) == std::string::npos) {
        if (Clock::now() >= deadline || readSome(deadline) == Read::closed) {
            return false;
        }
    }
    return true;
}

int ChildProcess::waitForExit(Clock::time_point deadline) {
    if (pid_ <= 0) {
        return -1;
    }
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // For example, exit(3) gives 3 and SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // All it wrote is in the pipes by now.
            while (readSome(Clock::now()) == Read::data) {
            }
            return status_;
        }
        if (Clock::now() >= deadline) {
            return -1;
        }
        // Reading as it goes: a child filling a pipe would never end.
        const auto slice = std::min(deadline, Clock::now() + std::chrono::milliseconds(5));
        if (readSome(slice) == Read::closed) {
            // Once both pipes are closed, poll no longer waits, so this sleep keeps the loop from
            // spinning.
            std::this_thread::sleep_until(slice);
        }
    }
}

ChildProcess::Read ChildProcess::readSome(Clock::time_point deadline) {
    if (fds_[0] < 0 && fds_[1] < 0) {
        return Read::closed;
    }
    // A closed side holds fd -1, which poll ignores, so its revents stays 0.
    pollfd p[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A deadline that has already passed gives a timeout of 0: poll checks once without waiting.
    if (::poll(p, 2, static_cast<int>(std::max<long long>(wait.count(), 0))) <= 0) {
        return Read::nothing;
    }
    std::string* sinks[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
        // revents also covers POLLHUP and POLLERR, which lead to a read of 0 or -1 below.
        if (p[i].revents == 0) {
            continue;
        }
        char buffer[65536];
        const ssize_t n = read(fds_[i], buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
            // A read of 0 (end of file) or -1 closes that side for good.
            close(fds_[i]);
            fds_[i] = -1;
        }
    }
    return Read::data;
}

std::string findProgram(std::string_view name) {
    const char* path = std::getenv("PATH");
    // A name containing a slash, an empty name and an unset PATH are not searched; each gives an
    // empty result.
    if (name.empty() || name.find('/') != std::string_view::npos || !path) {
        return {};
    }
    std::string_view folders = path;
    // For example, PATH "/usr/bin::/bin" tries /usr/bin/name, then ./name, then /bin/name.
    while (true) {
        const auto colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        // An empty entry stands for the current folder.
        std::string candidate = folder.empty() ? "." : std::string(folder);
        candidate += '/';
        candidate += name;
        struct stat info{};
        // Only a regular file the process may execute matches, so a folder with the execute bit is
        // passed over.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return {};
        }
        folders.remove_prefix(colon + 1);
    }
}

ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& environment) {
    ChildProcess child(program, args, environment);
    ChildResult result;
    // Far enough to be no limit, near enough not to overflow.
    result.exitCode = child.waitForExit(ChildProcess::Clock::now() + std::chrono::hours(24));
    // waitForExit has drained both pipes once the child ended. When the spawn failed, err holds
    // the reason and exitCode is -1.
    result.out = child.out();
    result.err = child.err();
    return result;
}

}  // namespace kivo::test
