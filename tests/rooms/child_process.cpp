/*
 * Runs a program to its end for the tests and captures its output. runChild makes two
 * close-on-exec pipes, spawns the program with posix_spawn so that its stdout and stderr are the
 * pipes' write ends, and builds the argument and environment arrays with pointers. drain then
 * reads both pipes until each reaches end of file, and runChild waits for the child and records
 * how it exited. environmentWithoutProxy copies this process's environment without proxy variables
 * and appends the caller's entries.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace kivo::test {
namespace {

// The pointers point into texts, so texts must stay alive and unchanged while the array is used.
// The closing nullptr is the end marker that argv and envp need.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

bool isProxyVariable(std::string_view entry) {
    // Each name ends in "=", so only that exact variable matches: "http_proxy_x=1" is kept.
    constexpr std::array names{"http_proxy=", "HTTP_PROXY=", "https_proxy=", "HTTPS_PROXY=",
                               "all_proxy=",  "ALL_PROXY=",  "no_proxy=",    "NO_PROXY="};
    for (const char* name : names) {
        if (entry.starts_with(name)) {
            return true;
        }
    }
    return false;
}

// Reads both pipes together so that a child filling one of them never blocks.
void drain(int outFd, int errFd, ChildResult& result) {
    std::array<pollfd, 2> fds{pollfd{outFd, POLLIN, 0}, pollfd{errFd, POLLIN, 0}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    // Counts the pipes not yet at end of file; the loop ends when both are.
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        // A failing poll, including one interrupted by a signal, ends reading and keeps what was
        // collected.
        if (poll(fds.data(), fds.size(), -1) < 0) {
            return;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

std::vector<std::string> environmentWithoutProxy(const std::vector<std::string>& extra) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!isProxyVariable(*entry)) {
            environment.emplace_back(*entry);
        }
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& environment) {
    ChildResult result;
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec: the child keeps only the copies made on 1 and 2.
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        // On any failure before the spawn, the result keeps exitCode -1 and empty texts.
        return result;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

    // argv[0] is the program path itself, followed by the given arguments.
    std::vector<std::string> argvTexts{program};
    argvTexts.insert(argvTexts.end(), args.begin(), args.end());
    // Copied because pointers needs writable strings.
    std::vector<std::string> envTexts = environment;
    std::vector<char*> argv = pointers(argvTexts);
    std::vector<char*> envp = pointers(envTexts);

    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends. Without this, the read ends would never see end of file
    // and drain would block after the child exits.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        // posix_spawn returns the error number rather than setting errno.
        result.err = std::string("cannot start: ") + std::strerror(spawned);
        return result;
    }
    drain(outPipe[0], errPipe[0], result);
    int status = 0;
    // Retries only when a signal interrupted the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal also yields -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace kivo::test
