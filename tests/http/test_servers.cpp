#include "test_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <chrono>

#include <cstdlib>
#include <stdexcept>

namespace kivo::test {
namespace {

constexpr int pollMs = 20;
// A request larger than this is a test bug, not something to wait for.
constexpr size_t maxRequestBytes = 64 * 1024 * 1024;

int listenOnLoopback(int& port, bool ipv6 = false) {
    int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage addr{};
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
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error(ipv6 ? "cannot listen on ::1" : "cannot listen on 127.0.0.1");
    }
    port = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return fd;
}

// Waits up to pollMs for fd to become readable.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, pollMs) > 0;
}

size_t contentLength(const std::string& head) {
    for (const std::string& line : requestLines(head)) {
        if (line.size() > 15 && strncasecmp(line.c_str(), "Content-Length:", 15) == 0) {
            return std::strtoul(line.c_str() + 15, nullptr, 10);
        }
    }
    return 0;
}

}  // namespace

LocalHttpServer::LocalHttpServer(Setup setup)
    : LocalHttpServer(std::make_unique<httplib::Server>(), std::move(setup)) {}

LocalHttpServer::LocalHttpServer(std::unique_ptr<httplib::Server> server, Setup setup)
    : server_(std::move(server)) {
    setup(*server_);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("cannot bind the test server");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is only heard once the server runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LocalHttpServer::~LocalHttpServer() {
    server_->stop();
    thread_.join();
}

std::string LocalHttpServer::url(std::string_view path, bool secure) const {
    return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           std::string(path);
}

void RawConnection::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void RawConnection::holdUntilClosed() {
    char sink[4096];
    while (!stopping_) {
        if (readable(fd_) && ::recv(fd_, sink, sizeof sink, 0) <= 0) {
            return;
        }
    }
}

void RawConnection::tunnelTo(int port, std::string_view establishedReply) {
    const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (upstream >= 0) {
            ::close(upstream);
        }
        write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    write(establishedReply);
    char buf[16384];
    while (!stopping_) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (::poll(p, 2, pollMs) <= 0) {
            continue;
        }
        bool closed = false;
        for (int i = 0; i < 2 && !closed; ++i) {
            if (p[i].revents == 0) {
                continue;
            }
            const int from = p[i].fd;
            const int to = from == fd_ ? upstream : fd_;
            const ssize_t n = ::recv(from, buf, sizeof buf, 0);
            closed = n <= 0 || ::send(to, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n;
        }
        if (closed) {
            break;
        }
    }
    ::close(upstream);
}

RawServer::RawServer(Reply reply, bool ipv6) : reply_(std::move(reply)), ipv6_(ipv6) {
    listenFd_ = listenOnLoopback(port_, ipv6);
    thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
    stopping_ = true;
    thread_.join();
    ::close(listenFd_);
}

std::string RawServer::url(std::string_view path) const {
    return std::string(ipv6_ ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_) +
           std::string(path);
}

std::vector<std::string> RawServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void RawServer::serve() {
    while (!stopping_) {
        if (!readable(listenFd_)) {
            continue;
        }
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (std::optional<std::string> request = readRequest(fd)) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(*request);
            }
            RawConnection connection(fd, *request, stopping_);
            reply_(connection);
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

std::optional<std::string> RawServer::readRequest(int fd) {
    std::string data;
    char buffer[16384];
    size_t wanted = std::string::npos;  // head + body, once the head is complete
    while (!stopping_ && data.size() < maxRequestBytes) {
        if (wanted == std::string::npos) {
            size_t headEnd = data.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                wanted = headEnd + 4 + contentLength(data.substr(0, headEnd + 2));
            }
        }
        if (data.size() >= wanted) {
            return data;
        }
        if (!readable(fd)) {
            continue;
        }
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return std::nullopt;
        }
        data.append(buffer, static_cast<size_t>(n));
    }
    return std::nullopt;
}

std::string plainResponse(std::string_view body, std::string_view extraHeaders) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + std::string(extraHeaders) + "\r\n" + std::string(body);
}

int closedPort() {
    int port = 0;
    int fd = listenOnLoopback(port);
    ::close(fd);
    return port;
}

ScopedEnv::ScopedEnv(
    std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
    for (const auto& [name, value] : vars) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
}

ScopedEnv::~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
}

NoProxyEnvironment::NoProxyEnvironment()
    : ScopedEnv({{"http_proxy", std::nullopt},
                 {"HTTP_PROXY", std::nullopt},
                 {"https_proxy", std::nullopt},
                 {"HTTPS_PROXY", std::nullopt},
                 {"all_proxy", std::nullopt},
                 {"ALL_PROXY", std::nullopt},
                 {"no_proxy", std::nullopt},
                 {"NO_PROXY", std::nullopt}}) {}

std::vector<std::string> requestLines(const std::string& request) {
    std::vector<std::string> lines;
    size_t headEnd = request.find("\r\n\r\n");
    std::string_view head(request.data(), headEnd == std::string::npos ? request.size() : headEnd);
    size_t pos = 0;
    while (pos <= head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string_view::npos) {
            end = head.size();
        }
        lines.emplace_back(head.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

std::string requestBody(const std::string& request) {
    size_t headEnd = request.find("\r\n\r\n");
    return headEnd == std::string::npos ? std::string() : request.substr(headEnd + 4);
}

}  // namespace kivo::test
