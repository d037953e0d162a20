/*
 * Each factory returns a Behaviour, a callable that RawServer runs once per connection on that
 * connection's own thread. The callables capture their strings by value and never change them. The
 * state they share, the redirect counter and SharedPage, is atomic or guarded by a mutex. An empty
 * readRequest means the client left or the server is stopping, and the behaviour then simply
 * returns. Closing is left to RawConnection's destructor.
 */
#include "raw_behaviours.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "http_text.h"

namespace kivo::test {
namespace {

// 64 KiB is the most that is sent at once, and the largest chunk.
constexpr std::size_t streamPiece = 64 * 1024;

// The filler line is repeated and then cut to exactly streamPiece bytes, so the last copy ends
// mid-line.
std::string fillerPiece() {
    std::string piece;
    while (piece.size() < streamPiece) {
        piece += "<p class=\"filler\">nothing to see here</p>\n";
    }
    piece.resize(streamPiece);
    return piece;
}

// Lowercase hex with no prefix, as chunk sizes are written: 65536 gives "10000".
std::string hex(std::size_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%zx", n);
    return text;
}

}  // namespace

// Keeps answering requests on a kept-alive connection until the client closes, the server stops,
// or a send fails.
Behaviour answerEach(std::string response) {
    return [response = std::move(response)](RawConnection& connection) {
        while (!connection.readRequest().empty()) {
            if (!connection.send(response)) {
                return;
            }
        }
    };
}

// The close comes from the connection's destructor once the lambda returns.
Behaviour answerThenClose(std::string response) {
    return [response = std::move(response)](RawConnection& connection) {
        if (!connection.readRequest().empty()) {
            connection.send(response);
        }
    };
}

// An empty partial sends nothing, and send("") returns true, so the connection still goes into
// holdOpen.
Behaviour answerThenHold(std::string partial) {
    return [partial = std::move(partial)](RawConnection& connection) {
        if (!connection.readRequest().empty() && connection.send(partial)) {
            connection.holdOpen();
        }
    };
}

Behaviour neverAnswer() {
    return answerThenHold("");
}

// The CONNECT request is read, and recorded, before the tunnel opens.
Behaviour tunnelTo(int port, std::string establishedReply) {
    return [port, establishedReply = std::move(establishedReply)](RawConnection& connection) {
        if (!connection.readRequest().empty()) {
            connection.tunnelTo(port, establishedReply);
        }
    };
}

Behaviour resetMidBody(std::string body) {
    return [body = std::move(body)](RawConnection& connection) {
        if (connection.readRequest().empty()) {
            return;
        }
        // The body's second half is cut from the end of the whole response: with a 10-byte body,
        // the head and the first 5 bytes of the body go out.
        const std::string whole = okResponse(body);
        connection.send(whole.substr(0, whole.size() - body.size() / 2));
        // Let the half reach the client before the reset overtakes it.
        connection.pause(std::chrono::milliseconds(50));
        connection.reset();
    };
}

// bytes of zero or less sends the head alone. For chunked framing it then sends only the
// terminating chunk.
Behaviour streamFiller(long long bytes, Framing framing) {
    return [bytes, framing](RawConnection& connection) {
        if (connection.readRequest().empty()) {
            return;
        }
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\n";
        switch (framing) {
            case Framing::contentLength:
                head += "Content-Length: " + std::to_string(bytes) + "\r\n";
                break;
            case Framing::chunked:
                head += "Transfer-Encoding: chunked\r\n";
                break;
            case Framing::connectionClose:
                head += "Connection: close\r\n";
                break;
        }
        if (!connection.send(head + "\r\n")) {
            return;
        }
        const std::string piece = fillerPiece();
        const std::string chunkHead = hex(piece.size()) + "\r\n";
        // Chunked framing with bytes=100000 gives a chunk "10000" of 65536 bytes, then "86a0" of
        // 34464 bytes, then the terminating chunk. The other framings send the same data with no
        // chunk lines.
        for (long long left = bytes; left > 0;) {
            const auto n = static_cast<std::size_t>(std::min<long long>(left, piece.size()));
            const std::string_view data(piece.data(), n);
            bool sent = true;
            if (framing == Framing::chunked) {
                sent = connection.send(n == piece.size() ? chunkHead : hex(n) + "\r\n") &&
                       connection.send(data) && connection.send("\r\n");
            } else {
                sent = connection.send(data);
            }
            if (!sent) {
                return;  // the client gave up, as it should
            }
            left -= static_cast<long long>(n);
        }
        if (framing == Framing::chunked) {
            connection.send("0\r\n\r\n");
        }
    };
}

Behaviour redirectLoop(std::shared_ptr<std::atomic<int>> requests) {
    return [requests](RawConnection& connection) {
        while (!connection.readRequest().empty()) {
            // The counter is shared by every connection and is read after the increment, so the
            // first redirect goes to /loop/1.
            const int n = ++*requests;
            if (!connection.send("HTTP/1.1 302 Found\r\nLocation: /loop/" + std::to_string(n) +
                                 "\r\nContent-Length: 0\r\n\r\n")) {
                return;
            }
        }
    };
}

// The test thread sets the page while handler threads read it, hence the mutex.
void SharedPage::set(std::string page) {
    std::lock_guard lock(mutex_);
    page_ = std::move(page);
}

std::string SharedPage::get() const {
    std::lock_guard lock(mutex_);
    return page_;
}

// The page is read after the delay, so a set made during the wait is what gets sent. pause fails
// on a hang-up or a stop, and the loop then ends.
Behaviour slowPage(std::shared_ptr<SharedPage> page, std::chrono::milliseconds delay) {
    return [page, delay](RawConnection& connection) {
        while (!connection.readRequest().empty()) {
            if (!connection.pause(delay) || !connection.send(okResponse(page->get()))) {
                return;
            }
        }
    };
}

}  // namespace kivo::test
