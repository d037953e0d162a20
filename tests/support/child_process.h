// Runs a program as a child process with a chosen environment and collects
// what it writes to stdout and stderr, read as it comes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "environment.h"

namespace kivo::test {

class ChildProcess {
  public:
    using Clock = std::chrono::steady_clock;

    // Starts program with args (argv[0] is program) and exactly environment
    // ("NAME=value" entries).
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment);
    // Kills the child when it is still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads output until stdout holds text or the deadline passes.
    bool waitForOutput(std::string_view text, Clock::time_point deadline);
    // Reads output until the child ends; its exit status (128 + the signal
    // when a signal ended it), or -1 when it was not started or did not end
    // before the deadline.
    int waitForExit(Clock::time_point deadline);
    const std::string& out() const { return out_; }
    // What it wrote on stderr; why it could not start when it could not.
    const std::string& err() const { return err_; }

  private:
    enum class Read { data, nothing, closed };
    // Takes whatever either pipe holds, waiting until the deadline at most
    // (nothing: the deadline came first; closed: both pipes are closed).
    Read readSome(Clock::time_point deadline);

    pid_t pid_ = -1;
    int status_ = -1;
    int fds_[2] = {-1, -1};
    std::string out_;
    std::string err_;
};

struct ChildResult {
    int exitCode = -1;  // as ChildProcess::waitForExit
    std::string out;
    std::string err;
};

// The path of the executable file name in a folder of PATH (the first one,
// as a shell finds it); empty when there is none.
std::string findProgram(std::string_view name);

// Runs program to its end.
ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& environment);

}  // namespace kivo::test
