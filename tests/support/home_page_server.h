// A home page server on 127.0.0.1: "/" answers the page and status set by
// the test, "/stall" never answers until the server stops; every other
// request (proxied ones too) goes to the handler set by the test, 404
// without one.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "local_http_server.h"

namespace kivo::test {

class HomePageServer {
  public:
    // Answers a request (true) or leaves it to the 404 (false); runs on
    // server threads.
    using Handler = std::function<bool(const httplib::Request&, httplib::Response&)>;

    HomePageServer();
    ~HomePageServer();
    HomePageServer(const HomePageServer&) = delete;
    HomePageServer& operator=(const HomePageServer&) = delete;

    void setPage(std::string page, int status = 200);
    void setHandler(Handler handler);
    int port() const { return server_.port(); }
    // The address as the scan takes it: " http://127.0.0.1:port" + path.
    std::string address(std::string_view path = "/") const { return server_.address(path); }
    // How many requests for "/stall" have arrived.
    int stalledRequests() const;

  private:
    void setUp(httplib::Server& server);
    void stall();

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    int stalls_ = 0;
    std::string page_;
    int status_ = 200;
    Handler handler_;
    // Last, so that its threads stop before what they use goes away.
    LocalHttpServer server_;
};

}  // namespace kivo::test
