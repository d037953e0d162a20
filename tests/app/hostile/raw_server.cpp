#include "raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kivo::testing {
namespace {

using namespace std::chrono_literals;

// How often a blocked wait looks at the stop flag.
constexpr int pollSliceMs = 20;
// A request head larger than this is not a request the client would send.
constexpr std::size_t maxRequestHead = 1 << 20;

// A TCP socket bound to 127.0.0.1 on an ephemeral port.
int boundLoopbackSocket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket() failed");
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind to 127.0.0.1");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Waits up to one slice for events on fd; true when they are there.
bool ready(int fd, short events) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, pollSliceMs) > 0;
}

std::string loopbackAddress(int port, const std::string& path) {
    return " http://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace

std::string RawConnection::readRequest() {
    for (;;) {
        const auto end = buffered_.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::string head = buffered_.substr(0, end + 4);
            buffered_.erase(0, end + 4);
            return head;
        }
        if (stopping_ || buffered_.size() > maxRequestHead) {
            return {};
        }
        if (!ready(fd_, POLLIN)) {
            continue;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return {};
        }
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool RawConnection::send(std::string_view data) {
    while (!data.empty()) {
        if (stopping_) {
            return false;
        }
        if (!ready(fd_, POLLOUT)) {
            continue;
        }
        const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void RawConnection::reset() {
    // A zero linger time turns close() into an RST.
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd_);
    fd_ = -1;
}

RawConnection::~RawConnection() {
    if (fd_ < 0) {
        return;
    }
    // Send FIN, then wait for the client to hang up: closing with request
    // bytes still unread would turn the close into a reset and could cost the
    // client the end of a response it has not read yet.
    ::shutdown(fd_, SHUT_WR);
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    while (!stopping_ && std::chrono::steady_clock::now() < giveUp) {
        if (ready(fd_, POLLIN)) {
            char chunk[4096];
            if (::recv(fd_, chunk, sizeof chunk, 0) <= 0) {
                break;
            }
        }
    }
    ::close(fd_);
}

void RawConnection::holdUntilStopped() {
    while (!stopping_ && fd_ >= 0) {
        if (ready(fd_, POLLIN)) {
            char chunk[4096];
            if (::recv(fd_, chunk, sizeof chunk, 0) <= 0) {
                return;
            }
        }
    }
}

bool RawConnection::pause(std::chrono::milliseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
        // Only a hang-up wakes this poll; further request bytes do not.
        pollfd p{fd_, POLLRDHUP, 0};
        if (::poll(&p, 1, pollSliceMs) > 0) {
            return false;
        }
    }
    return !stopping_;
}

RawServer::RawServer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
    listenFd_ = boundLoopbackSocket(port_);
    if (::listen(listenFd_, SOMAXCONN) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("listen() failed");
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
}

RawServer::~RawServer() {
    stopping_ = true;
    acceptor_.join();
    ::close(listenFd_);
}

std::string RawServer::address(const std::string& path) const {
    return loopbackAddress(port_, path);
}

void RawServer::acceptLoop() {
    // Handlers that have returned are joined as the loop goes, so a long storm
    // of connections does not pile up finished threads.
    struct Handler {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Handler> running;
    auto reap = [&running](bool all) {
        for (auto it = running.begin(); it != running.end();) {
            if (all || *it->done) {
                it->thread.join();
                it = running.erase(it);
            } else {
                ++it;
            }
        }
    };
    while (!stopping_) {
        reap(false);
        if (!ready(listenFd_, POLLIN)) {
            continue;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        ++accepted_;
        auto done = std::make_shared<std::atomic<bool>>(false);
        running.push_back(Handler{std::thread([this, fd, done] {
                                      {
                                          RawConnection connection(fd, stopping_);
                                          behaviour_(connection);
                                      }
                                      *done = true;
                                  }),
                                  done});
    }
    reap(true);
}

RefusingPort::RefusingPort() {
    fd_ = boundLoopbackSocket(port_);
}

RefusingPort::~RefusingPort() {
    ::close(fd_);
}

std::string RefusingPort::address(const std::string& path) const {
    return loopbackAddress(port_, path);
}

}  // namespace kivo::testing
