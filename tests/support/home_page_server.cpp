/*
 * Serves the home page, a stalling path and a catch-all that hands requests to the test's handler,
 * all reading shared state under one mutex. Stalled requests wait on a condition variable until
 * the destructor sets stopping_. server_ is destroyed after the destructor body, so its shutdown
 * no longer waits on them.
 */
#include "home_page_server.h"

namespace kivo::test {

HomePageServer::HomePageServer() : server_([this](httplib::Server& s) { setUp(s); }) {}

HomePageServer::~HomePageServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Stalled requests end now, so that the server can stop.
    stopped_.notify_all();
}

void HomePageServer::setUp(httplib::Server& server) {
    server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        res.status = status_;
        res.set_content(page_, "text/html; charset=gbk");
    });
    server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
        stall();
        res.set_content("late", "text/plain");
    });
    // Registered after "/" and "/stall", so those two paths reach their own handlers first.
    server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        // Copies the handler under the lock and calls it outside, so a slow handler blocks neither
        // setHandler nor the other routes.
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        if (!handler || !handler(req, res)) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
        }
    });
}

void HomePageServer::stall() {
    std::unique_lock lock(mutex_);
    ++stalls_;
    stopped_.wait(lock, [this] { return stopping_; });
}

void HomePageServer::setPage(std::string page, int status) {
    std::lock_guard lock(mutex_);
    page_ = std::move(page);
    status_ = status;
}

void HomePageServer::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

int HomePageServer::stalledRequests() const {
    std::lock_guard lock(mutex_);
    return stalls_;
}

}  // namespace kivo::test
