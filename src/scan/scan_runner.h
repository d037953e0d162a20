// Owns the scan threads: a new scan supersedes (cancels) every older one, and
// the runner's destructor cancels and joins whatever still runs.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "text/outcome.h"

namespace kivo {

class ScanRunner {
  public:
    using Job = std::function<void(const std::atomic<bool>& cancel)>;
    // Starts a thread running its argument; empty: std::thread.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    explicit ScanRunner(ThreadStarter startThread = {});
    ~ScanRunner();
    ScanRunner(const ScanRunner&) = delete;
    ScanRunner& operator=(const ScanRunner&) = delete;

    // Cancels every running job, then starts job on a thread of its own.
    // Threads of jobs that have ended are joined here. Fails, saying why,
    // when no thread could be started (the job then never runs).
    Outcome<> startNewest(Job job);
    // Cancels every job and waits until all threads have ended.
    void stopAll();
    // Threads started and not yet joined.
    int liveThreads();

  private:
    struct Worker;
    void reapFinished();

    const ThreadStarter startThread_;
    std::mutex mutex_;
    std::list<std::unique_ptr<Worker>> workers_;
};

}  // namespace kivo
