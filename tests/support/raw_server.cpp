/*
 * RawServer binds a loopback socket to a port the system picks and listens on it. An acceptor
 * thread then gives each connection a thread of its own, running behaviour_ on a RawConnection.
 * Every wait, whether accepting, reading, sending, pausing, holding or tunnelling, polls in 20 ms
 * slices and checks stopping_ between them. That is why the destructor can stop everything by
 * setting the flag and joining the acceptor, which joins every handler. RawConnection keeps the
 * bytes it has received past the current request, for the next request or for a tunnel. Each
 * complete request is recorded on the server under its mutex. RefusingPort holds a bound port that
 * nothing listens on.
 */
#include "raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "http_text.h"

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

// How often a blocked wait looks at the stop flag.
constexpr int pollSliceMs = 20;
// A request head larger than this is not a request the client would send.
constexpr std::size_t maxRequestHead = 1 << 20;
// A request body larger than this is a test bug, not something to wait for.
constexpr std::size_t maxRequestBody = 64 * 1024 * 1024;

// A TCP socket bound to the loopback address on an ephemeral port.
int boundLoopbackSocket(Loopback loopback, int& port) {
    const bool ipv6 = loopback == Loopback::ipv6;
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket() failed");
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage addr{};
    // addr is zeroed, so the bind is to port 0 and the system picks the port. getsockname then
    // reads that port back into addr.
    socklen_t len = 0;
    if (ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        len = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&addr);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *in4;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error(ipv6 ? "cannot bind to ::1" : "cannot bind to 127.0.0.1");
    }
    port = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return fd;
}

// Waits up to one slice for events on fd; true when they are there.
bool ready(int fd, short events) {
    // A timeout or a poll error gives false. A hang-up or an error on fd also gives true, and the
    // recv that follows then sees 0 or -1.
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, pollSliceMs) > 0;
}

// The header name is matched case-insensitively, and strtoul skips the spaces after the colon:
// "content-length: 42" gives 42. A missing header or a value with no digits gives 0.
std::size_t contentLength(std::string_view head) {
    for (const std::string& line : requestLines(std::string(head))) {
        if (line.size() > 15 && strncasecmp(line.c_str(), "Content-Length:", 15) == 0) {
            return std::strtoul(line.c_str() + 15, nullptr, 10);
        }
    }
    return 0;
}

std::string loopbackUrl(Loopback loopback, int port, std::string_view path) {
    return std::string(loopback == Loopback::ipv6 ? "http://[::1]:" : "http://127.0.0.1:") +
           std::to_string(port) + std::string(path);
}

// IPv4 only. A failed socket() returns its -1 unchanged.
int connectToLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

RawConnection::RawConnection(int fd, RawServer& server) : fd_(fd), server_(server) {}

bool RawConnection::stopping() const {
    return server_.stopping_;
}

// Nothing arriving within a slice still returns true, so the caller loops and rechecks the stop
// flag. Only end of stream or an error returns false.
bool RawConnection::receiveSome() {
    if (!ready(fd_, POLLIN)) {
        return true;
    }
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
        return false;
    }
    buffered_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// An empty result means the client closed, the server is stopping, the head grew past 1 MiB, or
// the declared body is over 64 MiB.
std::string RawConnection::readRequest() {
    std::size_t headEnd = std::string::npos;
    while ((headEnd = buffered_.find("\r\n\r\n")) == std::string::npos) {
        if (stopping() || buffered_.size() > maxRequestHead || !receiveSome()) {
            return {};
        }
    }
    // The head is cut at headEnd+2, so its last header line keeps its CRLF.
    const std::size_t body = contentLength(std::string_view(buffered_).substr(0, headEnd + 2));
    if (body > maxRequestBody) {
        return {};
    }
    // With "\r\n\r\n" found at 100 and a Content-Length of 5, the request is bytes 0 to 108. Any
    // pipelined bytes after it stay buffered.
    const std::size_t whole = headEnd + 4 + body;
    while (buffered_.size() < whole) {
        if (stopping() || !receiveSome()) {
            return {};
        }
    }
    std::string request = buffered_.substr(0, whole);
    buffered_.erase(0, whole);
    server_.record(request);
    return request;
}

bool RawConnection::send(std::string_view data) {
    while (!data.empty()) {
        if (stopping() || fd_ < 0) {
            return false;
        }
        if (!ready(fd_, POLLOUT)) {
            continue;
        }
        // MSG_NOSIGNAL turns a write to a closed peer into an error rather than SIGPIPE.
        // MSG_DONTWAIT with the poll above keeps each wait short enough to check the stop flag. A
        // partial send only moves data forward.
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
    // With fd_ at -1, later sends fail and the destructor does nothing.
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
    while (!stopping() && std::chrono::steady_clock::now() < giveUp) {
        if (ready(fd_, POLLIN)) {
            char chunk[4096];
            if (::recv(fd_, chunk, sizeof chunk, 0) <= 0) {
                break;
            }
        }
    }
    ::close(fd_);
}

// Incoming bytes are read and discarded, so the client never blocks on writing. Returns on a
// hang-up, a stop or a reset.
void RawConnection::holdOpen() {
    while (!stopping() && fd_ >= 0) {
        if (ready(fd_, POLLIN)) {
            char chunk[4096];
            if (::recv(fd_, chunk, sizeof chunk, 0) <= 0) {
                return;
            }
        }
    }
}

// Returns true only after the full delay with the client still there and no stop.
bool RawConnection::pause(std::chrono::milliseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    while (!stopping() && std::chrono::steady_clock::now() < until) {
        // Only a hang-up wakes this poll; further request bytes do not.
        pollfd p{fd_, POLLRDHUP, 0};
        if (::poll(&p, 1, pollSliceMs) > 0) {
            return false;
        }
    }
    return !stopping();
}

// Relays in both directions until either side closes, a send comes up short, or the server stops.
// Only upstream is closed here, and the client socket is left to the destructor.
void RawConnection::tunnelTo(int port, std::string_view establishedReply) {
    const int upstream = connectToLoopback(port);
    // No upstream gives a 502 rather than the established reply.
    if (upstream < 0) {
        send("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    // Whatever the client sent past the CONNECT belongs to the tunnel.
    bool closed =
        !send(establishedReply) ||
        (!buffered_.empty() && ::send(upstream, buffered_.data(), buffered_.size(), MSG_NOSIGNAL) !=
                                   static_cast<ssize_t>(buffered_.size()));
    buffered_.clear();
    char buf[16384];
    while (!closed && !stopping()) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (::poll(p, 2, pollSliceMs) <= 0) {
            continue;
        }
        for (int i = 0; i < 2 && !closed; ++i) {
            if (p[i].revents == 0) {
                continue;
            }
            const int from = p[i].fd;
            const int to = from == fd_ ? upstream : fd_;
            const ssize_t n = ::recv(from, buf, sizeof buf, 0);
            closed = n <= 0 || ::send(to, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n;
        }
    }
    ::close(upstream);
}

// Throws when socket, bind or listen fails. The acceptor thread starts only once port_ is set.
RawServer::RawServer(Behaviour behaviour, Loopback loopback)
    : behaviour_(std::move(behaviour)), loopback_(loopback) {
    listenFd_ = boundLoopbackSocket(loopback, port_);
    if (::listen(listenFd_, SOMAXCONN) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("listen() failed");
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// Every wait in a handler ends within a slice of the flag being set, so the join returns. The
// destructor's drain loop also exits at once while stopping_ is true. The listening socket is
// closed only after the acceptor can no longer poll it.
RawServer::~RawServer() {
    stopping_ = true;
    acceptor_.join();
    ::close(listenFd_);
}

std::string RawServer::url(std::string_view path) const {
    return loopbackUrl(loopback_, port_, path);
}

std::vector<std::string> RawServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void RawServer::record(const std::string& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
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
            // done is set only after the RawConnection has been destroyed, so joining a finished
            // handler does not block.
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
        // Counts every accepted connection, whether or not a request ever arrives on it.
        ++accepted_;
        auto done = std::make_shared<std::atomic<bool>>(false);
        // behaviour_ is one object called from many handler threads at once.
        running.push_back(Handler{std::thread([this, fd, done] {
                                      {
                                          RawConnection connection(fd, *this);
                                          behaviour_(connection);
                                      }
                                      *done = true;
                                  }),
                                  done});
    }
    // On stop, every handler is joined, finished or not.
    reap(true);
}

// The port is bound but never listened on. Connections to it are refused, and holding the bind
// keeps any other socket from taking the port.
RefusingPort::RefusingPort() {
    fd_ = boundLoopbackSocket(Loopback::ipv4, port_);
}

RefusingPort::~RefusingPort() {
    ::close(fd_);
}

std::string RefusingPort::url(std::string_view path) const {
    return loopbackUrl(Loopback::ipv4, port_, path);
}

}  // namespace kivo::test
