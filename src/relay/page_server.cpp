/*
 * Serves loopback HTTP on one thread that polls a wake pipe, up to two listeners and every
 * connection waiting for a request head. A complete head is parsed, screened and handed with its
 * socket to a PageConnection on a thread of its own. When that exchange ends, its thread puts a
 * reusable socket on handedBack under the mutex, sets its done flag and writes to the wake pipe,
 * so the loop polls the socket again and joins the thread. stop() ends the loop first, then the
 * exchanges, and closes the listeners and the pipe last.
 */
#include "relay/page_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "relay/http_fields.h"
#include "relay/page_connection.h"

namespace kivo {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the server's loop looks at its clocks when nothing happens.
constexpr milliseconds loopSlice{500};
// Attempts at a port that is free on both loopback addresses.
constexpr int portAttempts = 20;

// A connection that waits for its next request head.
struct Waiting {
    // -1 means the loop no longer owns the socket: it was closed or handed to an exchange.
    int fd = -1;
    std::string buffered;
    Clock::time_point since;  // when its current limit started
    bool idle = false;        // between requests: the idle limit applies
};

// A listening socket on family's loopback address at port (0: the
// system's choice); -1 with errno set when it cannot be had.
int listenSocket(int family, int port) {
    // Non-blocking, so acceptFrom's accept loop ends at EAGAIN instead of blocking the server's
    // thread.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    int bound = -1;
    if (family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    } else {
        // IPv6-only, so this socket takes just [::1] and leaves the IPv4 side of the port to the
        // other listener.
        const int only = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        a.sin6_addr = in6addr_loopback;
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    // errno is saved across close() so the caller's strerror reports the bind or listen failure.
    if (bound != 0 || ::listen(fd, 128) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Reads the port as an IPv4 address; it is only called on the IPv4 listener. 0 when the name
// cannot be read.
int boundPort(int fd) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        return 0;
    }
    return ntohs(a.sin_port);
}

// A one-shot refusal: MSG_DONTWAIT keeps the loop from blocking and MSG_NOSIGNAL avoids SIGPIPE
// from a departed peer. A short or failed send is ignored because the connection is closed next.
void sendQuietly(int fd, std::string_view text) {
    (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

// The body's size becomes the known length, so the answer has a fixed length rather than chunks.
// && stops at the first failure, so write and finish are skipped once the page is gone.
bool PageExchange::answer(int status, const HeaderFields& fields, std::string_view body) {
    return startAnswer(status, fields, static_cast<long long>(body.size())) && write(body) &&
           finish();
}

struct PageServer::Impl {
    // done is set by the exchange's own thread as its last step; only then may the loop join
    // thread.
    struct Running {
        std::thread thread;
        std::shared_ptr<PageConnection> connection;
        std::shared_ptr<std::atomic<bool>> done;
    };

    Impl(PageServerLimits l, Screen s, Handler h)
        : limits(l), screen(std::move(s)), handler(std::move(h)) {}

    bool start();
    void loop();
    void acceptFrom(int listener);
    // Reads what arrived on w; false when it has to go.
    bool readHead(Waiting& w);
    void dispatch(Waiting& w, std::size_t headEnd);
    void runExchange(const std::shared_ptr<PageConnection>& connection, PageRequestHead head,
                     const std::shared_ptr<std::atomic<bool>>& done);
    void makeRoom();
    void reapExchanges();
    void wake();
    void stop();

    const PageServerLimits limits;
    const Screen screen;
    const Handler handler;
    int listeners[2] = {-1, -1};
    int wakePipe[2] = {-1, -1};
    int port = 0;
    std::string failure;
    std::thread loopThread;
    std::atomic<bool> stopping{false};
    std::vector<Waiting> waiting;  // the loop's own
    std::mutex mutex;
    std::vector<Waiting> handedBack;  // by finished exchanges; under mutex
    std::list<Running> running;       // under mutex
};

bool PageServer::Impl::start() {
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        failure = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    // The system picks a free IPv4 port and IPv6 is tried on the same one. EADDRNOTAVAIL or
    // EAFNOSUPPORT means there is no IPv6 loopback, so IPv4 alone is kept with listeners[1] = -1.
    // Any other IPv6 error tries a new port; after the last attempt, failure holds that IPv6
    // error. A failed IPv4 listen gives up at once.
    for (int attempt = 0; attempt < portAttempts; ++attempt) {
        const int v4 = listenSocket(AF_INET, 0);
        if (v4 < 0) {
            failure = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
            return false;
        }
        const int chosen = boundPort(v4);
        const int v6 = listenSocket(AF_INET6, chosen);
        const int v6Error = errno;
        if (v6 >= 0 || v6Error == EADDRNOTAVAIL || v6Error == EAFNOSUPPORT) {
            listeners[0] = v4;
            listeners[1] = v6;
            port = chosen;
            // The loop starts only after the listeners and port are set, because it reads them
            // without a lock.
            loopThread = std::thread([this] { loop(); });
            return true;
        }
        ::close(v4);  // another program holds [::1] at that port: another port
        failure = std::string("cannot listen on [::1]: ") + std::strerror(v6Error);
    }
    return false;
}

// The pipe is non-blocking: when it is full the byte is dropped, and the unread bytes already wake
// poll.
void PageServer::Impl::wake() {
    const char byte = 1;
    (void)!::write(wakePipe[1], &byte, 1);
}

// Layout of polled: [0] is the wake pipe, [1] and [2] are the listeners (a -1 listener is polled
// for no events), and [3 + i] is waiting[i]. waiting must not change between building polled and
// the pass that reads it.
void PageServer::Impl::loop() {
    std::vector<pollfd> polled;
    while (!stopping) {
        polled.clear();
        polled.push_back({wakePipe[0], POLLIN, 0});
        for (const int l : listeners) {
            polled.push_back({l, static_cast<short>(l >= 0 ? POLLIN : 0), 0});
        }
        for (const Waiting& w : waiting) {
            polled.push_back({w.fd, POLLIN, 0});
        }
        ::poll(polled.data(), polled.size(), static_cast<int>(loopSlice.count()));
        if (stopping) {
            break;
        }
        // Empties the pipe so the next poll does not return at once for a wake already handled.
        if (polled[0].revents != 0) {
            char drain[64];
            while (::read(wakePipe[0], drain, sizeof drain) > 0) {
            }
        }
        // What arrived on the connections that were polled; new ones come after.
        const auto now = Clock::now();
        std::vector<Waiting> kept;
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            Waiting& w = waiting[i];
            const bool ready = (polled[3 + i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            const milliseconds limit = w.idle ? limits.idleTimeout : limits.headTimeout;
            // Closes a connection that hung up, failed or overran its limit. Example: with
            // headTimeout 10 s, a connection opened at t = 0 that has no complete head by t = 10 s
            // closes on the first pass after that, which can be up to loopSlice late. readHead
            // restarts since when an idle connection sends its first byte.
            if ((ready && !readHead(w)) || (w.fd >= 0 && now - w.since > limit)) {
                if (w.fd >= 0) {
                    ::close(w.fd);
                }
                continue;
            }
            // fd is -1 after dispatch: the PageConnection now owns the socket, so it is dropped
            // here without being closed.
            if (w.fd >= 0) {
                kept.push_back(std::move(w));
            }
        }
        waiting = std::move(kept);
        {
            const std::lock_guard lock(mutex);
            for (Waiting& w : handedBack) {
                waiting.push_back(std::move(w));
            }
            handedBack.clear();
        }
        // Reaping before accepting lets makeRoom count only exchanges that still run.
        reapExchanges();
        for (int i = 0; i < 2; ++i) {
            if (listeners[i] >= 0 && (polled[1 + i].revents & POLLIN) != 0) {
                acceptFrom(listeners[i]);
            }
        }
    }
    // Only the waiting connections close here; stop() deals with the running exchanges and
    // handedBack.
    for (const Waiting& w : waiting) {
        ::close(w.fd);
    }
    waiting.clear();
}

void PageServer::Impl::acceptFrom(int listener) {
    for (;;) {
        // Accepts until the queue is empty or accept fails. Each new connection starts under the
        // head limit, not the idle one.
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        waiting.push_back({fd, {}, Clock::now(), false});
        // Run after each accept, so the cap also holds during a burst of connections.
        makeRoom();
    }
}

void PageServer::Impl::makeRoom() {
    std::size_t busy = 0;
    {
        const std::lock_guard lock(mutex);
        busy = running.size() + handedBack.size();
    }
    // Example: with maxConnections 256, 250 busy and 7 waiting, the loop closes one connection.
    // handedBack counts as busy. Only waiting connections can be closed, so the loop stops when
    // none are left, even if the busy ones alone exceed the cap.
    while (!waiting.empty() && waiting.size() + busy > limits.maxConnections) {
        // The connection that has waited longest goes: a page's own request
        // arrives right after its connection opens.
        const auto oldest =
            std::min_element(waiting.begin(), waiting.end(),
                             [](const Waiting& a, const Waiting& b) { return a.since < b.since; });
        ::close(oldest->fd);
        waiting.erase(oldest);
    }
}

// Reads until the socket would block. It returns false when the peer closed, on a hard error,
// after a dispatch, or when the head is too large. EINTR keeps the connection for the next poll.
bool PageServer::Impl::readHead(Waiting& w) {
    char piece[8192];
    for (;;) {
        const ssize_t n = ::recv(w.fd, piece, sizeof piece, 0);
        if (n == 0) {
            return false;
        }
        if (n < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
        if (w.idle) {
            w.idle = false;
            w.since = Clock::now();
        }
        w.buffered.append(piece, static_cast<std::size_t>(n));
        const std::size_t headEnd = w.buffered.find("\r\n\r\n");
        // Example with maxHeadBytes 32768: a blank line at headEnd 32764 gives 32768 bytes, which
        // still fits. Bytes after the blank line are the start of the body.
        if (headEnd != std::string::npos && headEnd + 4 <= limits.maxHeadBytes) {
            dispatch(w, headEnd);
            return false;  // no longer the loop's
        }
        // This branch also catches a complete head that was too long, because then buffered
        // already exceeds the limit. fd stays open, so the loop closes it after the 431.
        if (w.buffered.size() > limits.maxHeadBytes) {
            sendQuietly(w.fd,
                        "HTTP/1.1 431 Request Header Fields Too Large\r\n"
                        "Content-Length: 0\r\nConnection: close\r\n\r\n");
            return false;
        }
    }
}

// Every refusal closes the socket and sets fd to -1, so the loop does not close it a second time.
// The screen runs on the loop thread, before the lock is taken.
void PageServer::Impl::dispatch(Waiting& w, std::size_t headEnd) {
    const std::optional<PageRequestHead> head =
        parseRequestHead(std::string_view(w.buffered).substr(0, headEnd + 4));
    if (!head) {
        sendQuietly(w.fd,
                    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        ::close(w.fd);
        w.fd = -1;
        return;
    }
    if (!screen(*head)) {
        sendQuietly(w.fd,
                    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        ::close(w.fd);
        w.fd = -1;
        return;
    }
    // The lock is held until the thread is stored in r. The count check and the new entry are
    // therefore one step, and reapExchanges cannot join r.thread before it is assigned, even if
    // the exchange finishes at once.
    const std::lock_guard lock(mutex);
    // running still holds exchanges that are done but not yet reaped, so they count against
    // maxExchanges.
    if (running.size() >= limits.maxExchanges) {
        sendQuietly(w.fd,
                    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                    "Connection: close\r\nRetry-After: 1\r\n\r\n");
        ::close(w.fd);
        w.fd = -1;
        return;
    }
    // The PageConnection takes the body bytes that came after the head, and from here on it owns
    // the socket.
    auto connection =
        std::make_shared<PageConnection>(w.fd, w.buffered.substr(headEnd + 4), limits, stopping);
    w.fd = -1;
    auto done = std::make_shared<std::atomic<bool>>(false);
    Running& r = running.emplace_back();
    r.connection = connection;
    r.done = done;
    r.thread = std::thread(&Impl::runExchange, this, connection, std::move(*head), done);
}

void PageServer::Impl::runExchange(const std::shared_ptr<PageConnection>& connection,
                                   PageRequestHead head,
                                   const std::shared_ptr<std::atomic<bool>>& done) {
    connection->begin(std::move(head));
    try {
        handler(*connection);
    } catch (...) {  // an answer that could not be made leaves the connection unusable
        connection->spoil();
    }
    // A connection kept alive waits for its next request in the loop,
    // without a thread. Pipelined requests are not taken: browsers send none.
    const bool again = connection->reusable() && !stopping;
    // release() gives -1 after shutDown(), so an ended exchange has nothing to hand back or close.
    int fd = connection->release();
    if (fd >= 0 && again) {
        const std::lock_guard lock(mutex);
        // idle = true with since = now starts the idle limit for the next request.
        handedBack.push_back({fd, {}, Clock::now(), true});
        fd = -1;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    *done = true;
    wake();
}

// Finished entries are spliced out under the lock and joined outside it. A thread that set done
// may still be in wake(), and join waits for that without holding the mutex.
void PageServer::Impl::reapExchanges() {
    std::list<Running> finished;
    {
        const std::lock_guard lock(mutex);
        for (auto it = running.begin(); it != running.end();) {
            if (*it->done) {
                finished.splice(finished.end(), running, it++);
            } else {
                ++it;
            }
        }
    }
    for (Running& r : finished) {
        r.thread.join();
    }
}

// The order matters. The loop ends first, so nothing new is dispatched. Next, shutDown makes the
// running handlers' writes fail. The threads are joined outside the lock because runExchange takes
// the mutex. The wake pipe closes last because exchanges write to it. A second call finds nothing
// left to do.
void PageServer::Impl::stop() {
    stopping = true;
    if (loopThread.joinable()) {
        wake();
        loopThread.join();
    }
    std::list<Running> all;
    {
        const std::lock_guard lock(mutex);
        for (Running& r : running) {
            r.connection->shutDown();
        }
        all.swap(running);
        for (const Waiting& w : handedBack) {
            ::close(w.fd);
        }
        handedBack.clear();
    }
    for (Running& r : all) {
        r.thread.join();
    }
    for (int& l : listeners) {
        if (l >= 0) {
            ::close(l);
            l = -1;
        }
    }
    for (int& p : wakePipe) {
        if (p >= 0) {
            ::close(p);
            p = -1;
        }
    }
}

PageServer::PageServer(PageServerLimits limits, Screen screen, Handler handler)
    : impl_(std::make_shared<Impl>(limits, std::move(screen), std::move(handler))) {}

PageServer::~PageServer() {
    stop();
}

// Runs only once: a successful start sets port, and a stopped server refuses.
bool PageServer::start() {
    return impl_->port == 0 && !impl_->stopping && impl_->start();
}

// Empty once the server listens.
std::string PageServer::failure() const {
    return impl_->port == 0 ? impl_->failure : std::string();
}

int PageServer::port() const {
    return impl_->port;
}

void PageServer::stop() {
    impl_->stop();
}

// Only exchanges already running are ended; exchanges dispatched later run as usual.
void PageServer::endExchanges() {
    const std::lock_guard lock(impl_->mutex);
    for (Impl::Running& r : impl_->running) {
        r.connection->shutDown();
    }
}

}  // namespace kivo
