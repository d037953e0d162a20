// One accepted connection of the page while a request on it is answered:
// reads the request's body and writes the answer with HTTP/1.1 framing.
// Internal to the page server. Its writes wait for the page as long as it
// takes (a live stream follows the page's pace) and fail at once when the
// server ends the exchange.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "relay/page_server.h"

namespace kivo {

class PageConnection : public PageExchange {
  public:
    // fd: the connected socket (non-blocking), owned from now on;
    // buffered: what of the request's body arrived with its head.
    PageConnection(int fd, std::string buffered, const PageServerLimits& limits,
                   const std::atomic<bool>& serverStopping);
    ~PageConnection() override;
    PageConnection(const PageConnection&) = delete;
    PageConnection& operator=(const PageConnection&) = delete;

    // A new request on the connection.
    void begin(PageRequestHead head);
    const PageRequestHead& head() const override { return head_; }
    std::optional<std::string> readBody() override;
    bool startAnswer(int status, const HeaderFields& fields,
                     std::optional<long long> length) override;
    bool write(std::string_view piece) override;
    bool finish() override;

    // True when the answer went out whole and the connection may carry
    // the page's next request.
    bool reusable() const;
    // The exchange broke off: the connection closes.
    void spoil() { spoiled_ = true; }
    // Ends the exchange from another thread: every write fails from now on.
    void shutDown();
    // The socket, handed over to the caller; -1 after shutDown().
    int release();

  private:
    // Writes all of data; false when the page went or the exchange ended.
    bool sendAll(std::string_view data);
    // Waits until fd is ready for events; false when the exchange ended.
    bool await(short events, std::chrono::milliseconds limit);

    std::mutex fdMutex_;
    int fd_;
    std::string buffered_;
    const PageServerLimits& limits_;
    const std::atomic<bool>& serverStopping_;
    std::atomic<bool> ended_{false};
    PageRequestHead head_;
    bool bodyRead_ = false;
    bool started_ = false;
    bool finished_ = false;
    bool spoiled_ = false;
    bool bodyAllowed_ = true;
    bool chunked_ = false;
    std::optional<long long> length_;
    long long written_ = 0;
};

}  // namespace kivo
