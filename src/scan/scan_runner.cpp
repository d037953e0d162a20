#include "scan/scan_runner.h"

#include <system_error>
#include <utility>

namespace kivo {

struct ScanRunner::Worker {
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::thread thread;
};

ScanRunner::ScanRunner(ThreadStarter startThread) : startThread_(std::move(startThread)) {}

ScanRunner::~ScanRunner() {
    stopAll();
}

Outcome<> ScanRunner::startNewest(Job job) {
    std::lock_guard lock(mutex_);
    for (auto& worker : workers_) {
        worker->cancel = true;
    }
    reapFinished();
    try {
        // Listed before its thread starts, so that a started thread is never
        // left without an owner that joins it.
        workers_.push_back(std::make_unique<Worker>());
        Worker* self = workers_.back().get();
        std::function<void()> run = [self, job = std::move(job)] {
            job(self->cancel);
            self->done = true;
        };
        self->thread = startThread_ ? startThread_(std::move(run)) : std::thread(std::move(run));
        if (!self->thread.joinable()) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return Done{};
    } catch (const std::exception& e) {
        // The scan does not run; the caller reports it.
        if (!workers_.empty() && !workers_.back()->thread.joinable()) {
            workers_.pop_back();
        }
        return Failure{e.what()};
    }
}

void ScanRunner::stopAll() {
    std::list<std::unique_ptr<Worker>> stopping;
    {
        std::lock_guard lock(mutex_);
        for (auto& worker : workers_) {
            worker->cancel = true;
        }
        stopping.swap(workers_);
    }
    for (auto& worker : stopping) {
        worker->thread.join();
    }
}

int ScanRunner::liveThreads() {
    std::lock_guard lock(mutex_);
    reapFinished();
    return static_cast<int>(workers_.size());
}

// Joins the threads whose job has returned; the caller holds mutex_.
void ScanRunner::reapFinished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace kivo
