// A loopback TCP server on raw sockets whose every connection is handed to a
// test-supplied behaviour, for replies an HTTP library will not give: exact
// bytes, a stall, a reset or a close in mid-body, broken framing, a proxy's
// tunnel. Listens only on 127.0.0.1 (or ::1), runs each connection on a
// thread of its own, keeps every request as received, and stops every
// connection and joins when destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kivo::test {

class RawServer;

// The server's end of one accepted connection. Every wait inside gives up
// once the server stops, so no behaviour can keep the destructor waiting.
class RawConnection {
  public:
    RawConnection(int fd, RawServer& server);
    // Closes in an orderly way unless reset() came first.
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // The next request: its head, blank line included, and the body its
    // Content-Length announces. Empty when the peer closed, the request grew
    // absurdly large or the server stops. The server keeps a copy.
    std::string readRequest();
    // Writes all of data; false once the peer has gone or the server stops.
    bool send(std::string_view data);
    // Ends the connection with a TCP reset rather than an orderly close.
    void reset();
    // Keeps the connection open without writing until the peer closes it or
    // the server stops.
    void holdOpen();
    // Waits for d, cut short when the server stops or the client hangs up;
    // false when it was cut short.
    bool pause(std::chrono::milliseconds d);
    // Acts as a proxy's accepted CONNECT: connects to 127.0.0.1:port, writes
    // the established reply and then carries bytes both ways until either
    // side closes or the server stops.
    void tunnelTo(int port, std::string_view establishedReply);
    bool stopping() const;

  private:
    // Appends what arrives within one poll slice; false when the peer closed.
    bool receiveSome();

    int fd_;
    RawServer& server_;
    std::string buffered_;
};

using Behaviour = std::function<void(RawConnection&)>;

enum class Loopback { ipv4, ipv6 };

class RawServer {
  public:
    // Listens on an ephemeral port of 127.0.0.1 (or ::1) and runs behaviour
    // on a thread of its own for every connection.
    explicit RawServer(Behaviour behaviour, Loopback loopback = Loopback::ipv4);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:port" or "http://[::1]:port", then path.
    std::string url(std::string_view path = "/") const;
    // The address as the scan takes it: a blank before url(path).
    std::string address(std::string_view path = "/") const { return " " + url(path); }
    // Every request read so far, in the order they were read.
    std::vector<std::string> requests() const;
    int connectionsAccepted() const { return accepted_; }

  private:
    friend class RawConnection;
    void acceptLoop();
    void record(const std::string& request);

    Behaviour behaviour_;
    Loopback loopback_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread acceptor_;
};

// A port on 127.0.0.1 that is bound but never listens, so every connection
// attempt is refused; the port stays reserved while the object lives.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view path = "/") const;
    // With the blank before it, as the scan takes it.
    std::string address(std::string_view path = "/") const { return " " + url(path); }

  private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace kivo::test
