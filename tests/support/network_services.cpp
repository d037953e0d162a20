/*
 * Provides two loopback servers. BoundHttpServer runs a cpp-httplib server on a given host and
 * port on its own thread. RecordingService is a raw socket server that accepts one connection at a
 * time, records each request head as it arrived and answers every connection with the same fixed
 * bytes before closing it. Its thread polls every 20 ms, so the destructor's stopping_ flag ends
 * the loop; the listening socket is closed only after the join. httpAnswer builds a plain-text
 * response, delimited by closing the connection, to use as that fixed answer.
 */
#include "network_services.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace kivo::test {
namespace {

// A request head larger than this is not one a client would send.
constexpr std::size_t maxRequestHead = 64 * 1024;
// How long a client may take to send its request head.
constexpr int headWaitMs = 1000;

// A listening TCP socket on host:port; the port it got.
int listeningSocket(const std::string& host, int& port) {
    sockaddr_in6 in6{};
    sockaddr_in in4{};
    // The family follows the host text: an IPv6 literal such as "::1" takes the IPv6 path, and
    // anything else must parse as IPv4.
    const bool v6 = ::inet_pton(AF_INET6, host.c_str(), &in6.sin6_addr) == 1;
    if (!v6 && ::inet_pton(AF_INET, host.c_str(), &in4.sin_addr) != 1) {
        throw std::runtime_error("not a numeric address: " + host);
    }
    in6.sin6_family = AF_INET6;
    // Port 0 lets the kernel pick a free port; getsockname then writes the chosen one back into
    // whichever struct addr points to.
    in6.sin6_port = htons(static_cast<std::uint16_t>(port));
    in4.sin_family = AF_INET;
    in4.sin_port = in6.sin6_port;
    sockaddr* addr = v6 ? reinterpret_cast<sockaddr*>(&in6) : reinterpret_cast<sockaddr*>(&in4);
    socklen_t len = v6 ? sizeof in6 : sizeof in4;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    const int off = 0;
    // IPV6_V6ONLY is turned off so an IPv6 socket also accepts IPv4-mapped connections.
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        (v6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) ||
        ::bind(fd, addr, len) != 0 || ::listen(fd, 64) != 0 || ::getsockname(fd, addr, &len) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    }
    port = ntohs(v6 ? in6.sin6_port : in4.sin_port);
    return fd;
}

// The request head on fd, as much of it as comes in time.
std::string readHead(int fd) {
    std::string head;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(headWaitMs);
    // Stops at the blank line ending the head, at 64 KiB, at the one-second deadline, or when the
    // client closes or fails. Bytes after the blank line from the same read are kept.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < maxRequestHead) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
}

}  // namespace

BoundHttpServer::BoundHttpServer(const LocalHttpServer::Setup& setup, const std::string& host,
                                 int port) {
    setup(server_);
    if (!server_.bind_to_port(host, port)) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    }
    // Bound is listening: connections wait for the thread.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
}

BoundHttpServer::~BoundHttpServer() {
    server_.stop();
    thread_.join();
}

RecordingService::RecordingService(const std::string& host, int port, std::string answer)
    : answer_(std::move(answer)), fd_(listeningSocket(host, port)), port_(port) {
    thread_ = std::thread([this] { serve(); });
}

RecordingService::~RecordingService() {
    stopping_ = true;
    thread_.join();
    ::close(fd_);
}

std::vector<std::string> RecordingService::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

void RecordingService::serve() {
    while (!stopping_) {
        pollfd p{fd_, POLLIN, 0};
        // The short timeout lets the loop notice stopping_ within about 20 ms instead of blocking
        // in accept.
        if (::poll(&p, 1, 20) <= 0) {
            continue;
        }
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            ++connections_;
            answerOne(fd);
            ::close(fd);
        }
    }
}

void RecordingService::answerOne(int fd) {
    std::string head = readHead(fd);
    {
        const std::lock_guard lock(mutex_);
        // The head is recorded even when empty or cut short, so requests() holds one entry per
        // accepted connection.
        requests_.push_back(std::move(head));
    }
    ::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
}

std::string httpAnswer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace kivo::test
