// The relay's side toward the page: a small HTTP/1.1 server on both loopback
// addresses of one port, built for a peer that may be hostile until it has
// named a site the relay knows.
//
// Before a request is let through, every connection is held to bounds that
// no local program can abuse: the request head has a size and a time limit,
// idle connections close after a while, the number of connections is
// capped (the oldest one that is only waiting makes room for a new one),
// and nothing of a body is read until the screen has accepted the head.
// An accepted request gets a thread of its own for as long as its answer
// streams. Toolkit-free.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

// Header fields in the order they came or go, names as written.
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

struct PageRequestHead {
    std::string method;
    std::string target;  // as on the request line
    HeaderFields fields;

    // The value of the first field of that name (any case); nullopt when absent.
    std::optional<std::string_view> field(std::string_view name) const;
};

struct PageServerLimits {
    // The request line and header fields together.
    std::size_t maxHeadBytes = 32 * 1024;
    // A request head must be complete this long after its first byte (or
    // after the connection opened).
    std::chrono::milliseconds headTimeout{10'000};
    // A connection that waits for its next request closes after this.
    std::chrono::milliseconds idleTimeout{30'000};
    // Open connections in all; beyond it the longest-waiting one closes.
    std::size_t maxConnections = 256;
    // Requests being answered at once; beyond it a request is refused (503).
    std::size_t maxExchanges = 96;
    // The largest request body read; a larger one is refused (413).
    long long maxBodyBytes = 32LL * 1024 * 1024;
};

// One request being answered, on a thread of its own.
class PageExchange {
  public:
    virtual ~PageExchange() = default;

    virtual const PageRequestHead& head() const = 0;
    // The request's body, read whole within the limits; nullopt when it is
    // too large or malformed (the exchange has answered that already) or the
    // page went away.
    virtual std::optional<std::string> readBody() = 0;
    // Starts the answer. length: the body's size when known; otherwise the
    // body goes chunked (none for HEAD, 1xx, 204 and 304). False once the
    // page has gone.
    virtual bool startAnswer(int status, const HeaderFields& fields,
                             std::optional<long long> length) = 0;
    // A piece of the answer's body; false once the page has gone.
    virtual bool write(std::string_view piece) = 0;
    // Ends the body; the connection may carry the page's next request.
    virtual bool finish() = 0;
    // A whole answer with a short body.
    bool answer(int status, const HeaderFields& fields, std::string_view body);
};

class PageServer {
  public:
    // Judges a request head before anything else of the request is read;
    // false answers 404 and closes the connection. Called on the server's
    // own thread: it must be quick and must not block.
    using Screen = std::function<bool(const PageRequestHead&)>;
    // Answers an accepted request, on the exchange's own thread.
    using Handler = std::function<void(PageExchange&)>;

    PageServer(PageServerLimits limits, Screen screen, Handler handler);
    // stop().
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // Listens on 127.0.0.1 and on ::1 at the same port (or on 127.0.0.1
    // alone where the system has no IPv6 loopback, which then nobody can
    // take). False when it cannot; failure() says why. Once only.
    bool start();
    std::string failure() const;
    int port() const;
    // Ends every answer under way at once (their writes fail); later
    // requests are answered as usual. Does not wait.
    void endExchanges();
    // Closes every connection and waits for the exchanges' threads; an
    // exchange's handler sees its writes fail and must then return soon.
    void stop();

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace kivo
