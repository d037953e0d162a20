// A home page server on 127.0.0.1 for the window tests: "/" answers the page
// and status set by the test, "/stall" never answers until the server stops;
// every other request (proxied ones too) goes to the handler set by the
// test, 404 without one.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kivo::testing {

class PageServer {
  public:
    // Answers a request (true) or leaves it to the 404 (false); runs on
    // server threads.
    using Handler = std::function<bool(const httplib::Request&, httplib::Response&)>;

    PageServer() {
        server_.Get("/", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.status = status_;
            res.set_content(page_, "text/html; charset=gbk");
        });
        server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            while (!stopping_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            res.set_content("late", "text/plain");
        });
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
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
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~PageServer() {
        stopping_ = true;
        server_.stop();
        thread_.join();
    }

    void setPage(std::string page, int status = 200) {
        std::lock_guard lock(mutex_);
        page_ = std::move(page);
        status_ = status;
    }
    void setHandler(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    int port() const { return port_; }
    std::string address(const std::string& path = "/") const {
        return " http://127.0.0.1:" + std::to_string(port_) + path;
    }

    static std::string marker(int sid) {
        return "<li data-sid=\"" + std::to_string(sid) + "\" data-ssid=\"1\" data-uid=\"2\">";
    }
    static std::string pageWithRooms(int first, int count) {
        std::string page = "<html><body>";
        for (int i = 0; i < count; ++i) {
            page += marker(first + i);
        }
        return page + "</body></html>";
    }

  private:
    httplib::Server server_;
    std::mutex mutex_;
    std::string page_;
    Handler handler_;
    int status_ = 200;
    std::atomic<bool> stopping_{false};
    int port_ = 0;
    std::thread thread_;
};

}  // namespace kivo::testing
