#include "app/scan/scan_runner.h"

#include <system_error>
#include <utility>

namespace kivo {

struct ScanRunner::Worker {
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::thread thread;
};

ScanRunner::ScanRunner() = default;

ScanRunner::~ScanRunner() {
    stopAll();
}

void ScanRunner::startNewest(Job job) {
    std::lock_guard lock(mutex_);
    for (auto& worker : workers_) {
        worker->cancel = true;
    }
    reapFinished();
    auto worker = std::make_unique<Worker>();
    Worker* self = worker.get();
    try {
        worker->thread = std::thread([self, job = std::move(job)] {
            job(self->cancel);
            self->done = true;
        });
    } catch (const std::system_error&) {
        // No thread could be started: this scan does not run, as if it had
        // found nothing; the caller's status stays as it wrote it.
        return;
    }
    workers_.push_back(std::move(worker));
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
