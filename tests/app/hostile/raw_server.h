// A loopback TCP server on raw sockets whose every connection is handed to a
// test-supplied behaviour, so a test can misbehave in ways an HTTP library
// will not: reset mid-body, never answer, send broken framing. Only ever
// listens on 127.0.0.1; the destructor stops every connection and joins.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace kivo::testing {

// The server's end of one accepted connection. Every wait inside gives up
// once the server stops, so no behaviour can keep the destructor waiting.
class RawConnection {
  public:
    RawConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
    // Closes in an orderly way unless reset() came first.
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // The next request head, blank line included; empty when the peer closed,
    // the head grew absurdly large or the server stops.
    std::string readRequest();
    // Writes all of data; false once the peer has gone or the server stops.
    bool send(std::string_view data);
    // Ends the connection with a TCP reset rather than an orderly close.
    void reset();
    // Returns when the server stops or the peer closes the connection.
    void holdUntilStopped();
    // Waits for d, cut short when the server stops or the client hangs up;
    // false when it was cut short.
    bool pause(std::chrono::milliseconds d);
    bool stopping() const { return stopping_; }

  private:
    int fd_;
    const std::atomic<bool>& stopping_;
    std::string buffered_;
};

using Behaviour = std::function<void(RawConnection&)>;

class RawServer {
  public:
    // Listens on an ephemeral port and runs behaviour on a thread of its own
    // for every connection.
    explicit RawServer(Behaviour behaviour);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    // The address as the scan takes it: a blank before "http://".
    std::string address(const std::string& path = "/") const;
    int connectionsAccepted() const { return accepted_; }

  private:
    void acceptLoop();

    Behaviour behaviour_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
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

    std::string address(const std::string& path = "/") const;

  private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace kivo::testing
