// Servers on 127.0.0.1 that the transfer tests talk to, started and stopped
// by each test, and a guard for the proxy environment variables.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

namespace kivo::test {

// A cpp-httplib server listening on a free port of 127.0.0.1 on its own
// thread from construction to destruction.
class LocalHttpServer {
  public:
    using Setup = std::function<void(httplib::Server&)>;
    explicit LocalHttpServer(Setup setup);
    // For an httplib::SSLServer or another Server subclass.
    LocalHttpServer(std::unique_ptr<httplib::Server> server, Setup setup);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:port" + path ("https" with secure).
    std::string url(std::string_view path = "/", bool secure = false) const;

  private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = -1;
};

// One accepted connection of a RawServer, its request already read.
class RawConnection {
  public:
    RawConnection(int fd, std::string request, const std::atomic<bool>& stopping)
        : fd_(fd), request_(std::move(request)), stopping_(stopping) {}
    const std::string& request() const { return request_; }
    void write(std::string_view bytes);
    // Keeps the connection open without writing until the client goes away or
    // the server stops.
    void holdUntilClosed();
    // Acts as a proxy's accepted CONNECT: connects to 127.0.0.1:port, writes
    // the established reply and then carries bytes both ways until either
    // side closes or the server stops.
    void tunnelTo(int port, std::string_view establishedReply);

  private:
    int fd_;
    std::string request_;
    const std::atomic<bool>& stopping_;
};

// A bare TCP server for replies cpp-httplib will not give: exact bytes, a
// stall, a close in mid-body. Serves one connection at a time and keeps every
// request (head and body) as received.
class RawServer {
  public:
    using Reply = std::function<void(RawConnection&)>;
    // Listens on 127.0.0.1, or on ::1 with ipv6.
    explicit RawServer(Reply reply, bool ipv6 = false);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:port" or "http://[::1]:port", then path.
    std::string url(std::string_view path = "/") const;
    std::vector<std::string> requests() const;

  private:
    void serve();
    std::optional<std::string> readRequest(int fd);

    Reply reply_;
    bool ipv6_ = false;
    int listenFd_ = -1;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A canned HTTP/1.1 response that closes the connection after the body.
std::string plainResponse(std::string_view body, std::string_view extraHeaders = "");

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
int closedPort();

// Sets (value) or removes (nullopt) environment variables for one scope and
// restores them afterwards.
class ScopedEnv {
  public:
    ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Removes every proxy variable libcurl reads, so that loopback requests made
// with the system's settings go direct unless a test sets one.
class NoProxyEnvironment : public ScopedEnv {
  public:
    NoProxyEnvironment();
};

// The request head's lines, without their "\r\n".
std::vector<std::string> requestLines(const std::string& request);
// The request body (after the blank line).
std::string requestBody(const std::string& request);

}  // namespace kivo::test
