/*
 * Carries one page connection through its requests. begin takes each request head, and readBody
 * may read its body. startAnswer writes the status and fields, write sends body pieces framed by
 * Content-Length or chunks, and finish closes the answer. Flags set on the way, spoiled_ above
 * all, decide through reusable whether the socket carries another request. Another thread may call
 * shutDown at any time, and release finally hands the socket back or closes it.
 */
#include "relay/page_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "relay/http_fields.h"
#include "text/ascii.h"

namespace kivo {
namespace {

// How often a wait looks whether the exchange was ended.
constexpr std::chrono::milliseconds waitSlice{200};

std::string_view reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 413:
            return "Content Too Large";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        default:
            return status < 400 ? "Other" : "Error";
    }
}

bool wantsClose(const PageRequestHead& head) {
    const std::optional<std::string_view> connection = head.field("Connection");
    return connection && equalsIgnoringAsciiCase(trimAsciiBlanks(*connection), "close");
}

}  // namespace

PageConnection::PageConnection(int fd, std::string buffered, const PageServerLimits& limits,
                               const std::atomic<bool>& serverStopping)
    : fd_(fd), buffered_(std::move(buffered)), limits_(limits), serverStopping_(serverStopping) {}

PageConnection::~PageConnection() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// ended_ is not reset, so a connection once shut down stays ended for every later request.
void PageConnection::begin(PageRequestHead head) {
    head_ = std::move(head);
    bodyRead_ = started_ = finished_ = spoiled_ = chunked_ = false;
    bodyAllowed_ = true;
    length_.reset();
    written_ = 0;
}

bool PageConnection::await(short events, std::chrono::milliseconds limit) {
    // The limit is counted in 200 ms slices rather than measured, so a shutDown or server stop is
    // noticed within one slice. Readiness, hang-up or error return true, leaving the caller's next
    // recv or send to tell which; timeout, end or poll failure return false.
    for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += waitSlice) {
        if (ended_ || serverStopping_) {
            return false;
        }
        pollfd p{fd_, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(waitSlice.count()));
        if (n > 0) {
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return false;
}

std::optional<std::string> PageConnection::readBody() {
    if (bodyRead_) {
        return std::string();
    }
    bodyRead_ = true;
    if (head_.field("Transfer-Encoding")) {
        // Browsers give a body's length; anything else is not read.
        answer(501, {{"Connection", "close"}}, "");
        spoiled_ = true;
        return std::nullopt;
    }
    // A missing Content-Length means no body; a value parseContentLength rejects, unreadable or
    // above maxBodyBytes, gets 413.
    const std::string_view lengthText = head_.field("Content-Length").value_or("0");
    const std::optional<long long> length = parseContentLength(lengthText, limits_.maxBodyBytes);
    if (!length) {
        answer(413, {{"Connection", "close"}}, "");
        spoiled_ = true;
        return std::nullopt;
    }
    std::string body = std::move(buffered_);
    buffered_.clear();
    if (static_cast<long long>(body.size()) > *length) {
        spoiled_ = true;  // more than announced: the rest is not a request
        body.resize(static_cast<std::size_t>(*length));
    }
    body.reserve(static_cast<std::size_t>(*length));
    char piece[16384];
    // Bytes already buffered with the head count first, and recv never reads past the announced
    // length. A closed peer, a socket error or an idle timeout spoils the connection.
    while (static_cast<long long>(body.size()) < *length) {
        const ssize_t n =
            ::recv(fd_, piece, std::min<std::size_t>(sizeof piece, *length - body.size()), 0);
        if (n > 0) {
            body.append(piece, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR) ||
                   !await(POLLIN, limits_.idleTimeout)) {
            spoiled_ = true;
            return std::nullopt;
        }
    }
    return body;
}

bool PageConnection::startAnswer(int status, const HeaderFields& fields,
                                 std::optional<long long> length) {
    if (started_) {
        return false;
    }
    started_ = true;
    // Body bytes left on the socket would be read as the next request, so this answer must close
    // the connection.
    if (!bodyRead_ && head_.field("Content-Length").value_or("0") != "0") {
        spoiled_ = true;  // the body was never read: the connection cannot go on
    }
    // HEAD, informational, 204 and 304 answers carry no body: no chunked framing is added and
    // write drops their pieces.
    const bool noBody = head_.method == "HEAD" || status < 200 || status == 204 || status == 304;
    bodyAllowed_ = !noBody;
    std::string text = "HTTP/1.1 " + std::to_string(status) + " ";
    text.append(reasonPhrase(status)).append("\r\n");
    for (const auto& [name, value] : fields) {
        if (isFieldName(name) && isFieldValue(value)) {
            text.append(name).append(": ").append(value).append("\r\n");
        }
    }
    if (length) {
        length_ = length;
        text.append("Content-Length: ").append(std::to_string(*length)).append("\r\n");
    } else if (!noBody) {
        chunked_ = true;
        text.append("Transfer-Encoding: chunked\r\n");
    }
    if (wantsClose(head_) || spoiled_) {
        spoiled_ = true;
        text.append("Connection: close\r\n");
    }
    text.append("\r\n");
    return sendAll(text);
}

bool PageConnection::write(std::string_view piece) {
    if (!started_ || finished_) {
        return false;
    }
    // An empty piece is skipped because a zero-size chunk would end a chunked body.
    if (!bodyAllowed_ || piece.empty()) {
        return true;
    }
    if (length_ && written_ + static_cast<long long>(piece.size()) > *length_) {
        spoiled_ = true;
        return false;
    }
    written_ += static_cast<long long>(piece.size());
    if (!chunked_) {
        return sendAll(piece);
    }
    // Each piece becomes one chunk: a 300-byte piece goes out as 12c, CRLF, the bytes, CRLF.
    char size[24];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    return sendAll(size) && sendAll(piece) && sendAll("\r\n");
}

bool PageConnection::finish() {
    if (!started_ || finished_) {
        return false;
    }
    finished_ = true;
    // An answer shorter than its announced length leaves the stream misframed, so no further
    // answer may follow on this socket.
    if (bodyAllowed_ && length_ && written_ != *length_) {
        spoiled_ = true;
        return false;
    }
    return !bodyAllowed_ || !chunked_ || sendAll("0\r\n\r\n");
}

bool PageConnection::reusable() const {
    return started_ && finished_ && !spoiled_ && !ended_;
}

bool PageConnection::sendAll(std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL keeps a page that closed its end from raising SIGPIPE; the send fails
        // instead and spoils the connection.
        const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        // A page that stops reading holds its answer, as long as it likes.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) ||
            !await(POLLOUT, std::chrono::hours(24 * 365))) {
            spoiled_ = true;
            return false;
        }
    }
    return true;
}

void PageConnection::shutDown() {
    // ended_ is set before the lock so a wait in another thread stops at its next slice. shutdown,
    // not close, wakes a blocked poll or recv without freeing a descriptor that thread still uses.
    ended_ = true;
    const std::lock_guard lock(fdMutex_);
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
    }
}

int PageConnection::release() {
    const std::lock_guard lock(fdMutex_);
    // A connection not ended hands its descriptor to the caller, who then owns it; an ended one is
    // closed here and -1 returned. Either way fd_ becomes -1, so the destructor closes nothing
    // twice.
    const int fd = ended_ ? -1 : fd_;
    if (ended_ && fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    return fd;
}

}  // namespace kivo
