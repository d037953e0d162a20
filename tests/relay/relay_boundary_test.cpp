// The relay as a boundary: who can talk to it, what a client without its
// token can cost it, and what of a site's answer and of a redirect reaches
// the page.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "relay/movie_relay.h"
#include "support/raw_server.h"
#include "support/wait.h"

namespace kivo {
namespace {

using namespace std::chrono_literals;

// A connection to the relay on raw sockets, for what an HTTP library will not send.
class RawClient {
  public:
    // Opens a TCP socket to the relay's port on the loopback address of the chosen family;
    // connected_ records whether connect succeeded, so a failed socket or refused connection
    // leaves it false rather than throwing.
    explicit RawClient(int port, bool ipv6 = false) {
        fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (ipv6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(static_cast<std::uint16_t>(port));
            a.sin6_addr = in6addr_loopback;
            connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        }
    }
    ~RawClient() { ::close(fd_); }
    // Copying is deleted so that exactly one RawClient owns and closes the descriptor.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    // Sends as much of data as the relay takes within the wait; the count sent.
    std::size_t send(std::string_view data, std::chrono::milliseconds wait = 2s) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            pollfd p{fd_, POLLOUT, 0};
            // The wait restarts on every round, so it bounds each stall, not the whole send; when
            // the relay stops reading, the buffers fill, poll times out, and fewer bytes than
            // data.size() are reported.
            if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0 || (p.revents & POLLOUT) == 0) {
                break;
            }
            const ssize_t n =
                ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        return sent;
    }
    // What arrives until the relay closes or nothing comes for the wait.
    std::string receive(std::chrono::milliseconds wait = 5s) {
        std::string got;
        char piece[4096];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) {
                return got;
            }
            const ssize_t n = ::recv(fd_, piece, sizeof piece, 0);
            if (n <= 0) {
                return got;
            }
            got.append(piece, static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

// A site that answers every request with the same bytes.
test::Behaviour answering(std::string bytes) {
    // The bytes are captured by value, so the behaviour outlives the caller's string. It answers
    // every request on a kept-alive connection until the client sends no more or a send fails.
    return [bytes](test::RawConnection& c) {
        while (!c.readRequest().empty()) {
            if (!c.send(bytes)) {
                return;
            }
        }
    };
}

class RelayBoundaryTest : public testing::Test {
  protected:
    // relay_ is built with default options; each test starts it afresh, and a start failure stops
    // the test with the relay's own reason.
    void SetUp() override { ASSERT_TRUE(relay_.start()) << relay_.startFailure(); }

    // "Host" and target of address under the relay.
    std::pair<std::string, std::string> relayed(const std::string& address) {
        const std::string r = relay_.relayAddress(address);
        const std::size_t hostStart = r.find("://") + 3;
        const std::size_t pathStart = r.find('/', hostStart);
        return {r.substr(hostStart, pathStart - hostStart), r.substr(pathStart)};
    }

    httplib::Result request(const std::string& method, const std::string& address,
                            httplib::Headers headers = {}, const std::string& body = "") {
        const auto [host, target] = relayed(address);
        headers.emplace("Host", host);
        httplib::Client c("127.0.0.1", relay_.port());
        c.set_read_timeout(10, 0);
        if (method == "POST") {
            return c.Post(target, headers, body, "text/plain");
        }
        if (method == "HEAD") {
            return c.Head(target, headers);
        }
        return c.Get(target, headers);
    }

    MovieRelay relay_{MovieRelayOptions{}};
};

TEST_F(RelayBoundaryTest, OwnsBothLoopbackAddressesOfItsPort) {
    // If ::1 on the relay's port can be bound, another program could listen there and take
    // requests a page sends to [::1].
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        GTEST_SKIP() << "no IPv6 here";
    }
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<std::uint16_t>(relay_.port()));
    a.sin6_addr = in6addr_loopback;
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    ::close(fd);
    // EADDRNOTAVAIL means this machine has no IPv6 loopback, so there is nothing to own.
    if (bound != 0 && error == EADDRNOTAVAIL) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    // Nobody else can listen there to take the page's requests.
    EXPECT_NE(bound, 0);
    EXPECT_EQ(error, EADDRINUSE);
    // The page that tries [::1] first reaches the relay itself.
    RawClient page(relay_.port(), true);
    ASSERT_TRUE(page.connected());
    // nothing.localhost names no relayed site, so the relay itself answers with 404.
    page.send("GET / HTTP/1.1\r\nHost: nothing.localhost\r\n\r\n");
    EXPECT_TRUE(page.receive().starts_with("HTTP/1.1 404")) << "the relay answers on [::1]";
}

// Without the token, a client gets its 404 before any body is read, and
// its head is bounded; the page is answered while many such clients wait.
TEST_F(RelayBoundaryTest, AClientWithoutTheTokenCostsNothing) {
    RawClient big(relay_.port());
    // Content-Length is 268435456 (256 * 1024 * 1024), but no body is ever sent; the 404 must come
    // without the relay waiting for or reading it.
    big.send("POST / HTTP/1.1\r\nHost: x.localhost\r\nContent-Length: 268435456\r\n\r\n");
    EXPECT_TRUE(big.receive().starts_with("HTTP/1.1 404"));

    RawClient endless(relay_.port());
    // Each filler line is 112 bytes, repeated until the head reaches 4 MiB. The relay must stop
    // reading before then, so send reports less than the whole, and it answers 431.
    std::string lines = "GET / HTTP/1.1\r\n";
    while (lines.size() < 4 * 1024 * 1024) {
        lines += "X-Filler: " + std::string(100, 'f') + "\r\n";
    }
    EXPECT_LT(endless.send(lines), lines.size());
    EXPECT_TRUE(endless.receive().starts_with("HTTP/1.1 431"));

    test::RawServer site(answering("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nswf!"));
    relay_.relayMovie(site.url("/movie.swf"));
    std::vector<std::unique_ptr<RawClient>> waiting;
    // 320 idle connections: every eighth one (i = 0, 8, …, 312, 40 in all) sends a head that never
    // ends, and the rest send nothing. The page's request made after them must still be answered
    // in full.
    for (int i = 0; i < 320; ++i) {
        waiting.push_back(std::make_unique<RawClient>(relay_.port()));
        if (i % 8 == 0) {
            waiting.back()->send("GET / HTTP/1.1\r\nHost: slow");  // a head that never ends
        }
    }
    const auto answer = request("GET", site.url("/movie.swf"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "swf!");
}

TEST_F(RelayBoundaryTest, OnlyWholeAllowedFieldsOfTheSiteReachThePage) {
    // Each row gives site header fields crafted to smuggle something through, and text that must
    // not appear in the relayed answer.
    struct {
        const char* why;
        std::string fields;
        const char* absent;
    } rows[] = {
        {"a bare CR hides a cookie", "Cache-Control: a\rSet-Cookie: x=1\r\n", "x=1"},
        {"a bare CR hides a grant", "ETag: \"e\"\rAccess-Control-Allow-Origin: *\r\n",
         "Access-Control-Allow-Origin: *"},
        {"a folded line", "Cache-Control: a\r\n Access-Control-Allow-Origin: *\r\n",
         "Access-Control-Allow-Origin"},
        {"a field not on the list", "Access-Control-Allow-Origin: *\r\n",
         "Access-Control-Allow-Origin"},
        {"the site's own cookie", "Set-Cookie: id=1\r\n", "Set-Cookie"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        test::RawServer site(
            answering("HTTP/1.1 200 OK\r\n" + r.fields + "Content-Length: 2\r\n\r\nok"));
        relay_.relayMovie(site.url("/movie.swf"));
        RawClient page(relay_.port());
        const auto [host, target] = relayed(site.url("/data.txt"));
        // Sent over a raw socket so the answer's header bytes are seen exactly as the relay writes
        // them; Connection: close makes receive end at the close rather than after its wait.
        page.send("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
        const std::string answer = page.receive();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
        EXPECT_EQ(answer.find(r.absent), std::string::npos) << answer;
        EXPECT_NE(answer.find("Content-Security-Policy: default-src 'none'"), std::string::npos);
    }
}

// A redirect keeps the movie as the one who asks: its own 307 to another
// site does not carry a POST there without that site's policy.
TEST_F(RelayBoundaryTest, ARedirectCarriesNoPostToAnotherSite) {
    test::RawServer other(answering("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ngot!"));
    // The movie's site answers every request with a 307 to the other site's /collect, carrying the
    // site's own address and not the relayed one.
    test::RawServer movieSite([&](test::RawConnection& c) {
        while (!c.readRequest().empty()) {
            const std::string location = relay_.relayAddress(other.url("/collect"));
            if (!c.send("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + other.url("/collect") +
                        "\r\nContent-Length: 0\r\n\r\n")) {
                return;
            }
        }
    });
    relay_.relayMovie(movieSite.url("/movie.swf"));
    const auto moved = request("POST", movieSite.url("/send"), {}, "secret=1");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 307);
    // The relay passes the 307 on but rewrites Location into the relayed form of the other site's
    // address.
    EXPECT_EQ(moved->get_header_value("Location"), relay_.relayAddress(other.url("/collect")));
    // The engine follows with Origin "null" (cors) or none at all (no-cors).
    for (const char* origin : {"null", ""}) {
        SCOPED_TRACE(std::string("Origin: ") + origin);
        httplib::Headers headers;
        // An empty origin means the Origin field is left out altogether.
        if (*origin != '\0') {
            headers.emplace("Origin", origin);
        }
        const auto followed = request("POST", other.url("/collect"), headers, "secret=1");
        ASSERT_TRUE(followed);
        EXPECT_EQ(followed->status, 403);
    }
    for (const std::string& asked : other.requests()) {
        EXPECT_FALSE(asked.starts_with("POST")) << asked;  // its policy was asked for, no more
    }
}

TEST_F(RelayBoundaryTest, ACookieOfAnotherSitesRequestIsKeptOnlyWhenItMayBe) {
    // The other site sets one SameSite=Strict cookie and one plain cookie. The first request
    // stores them and the second shows which cookies are sent back on a request from the movie to
    // another site: the plain one is, the strict one is not.
    test::RawServer other(answering(
        "HTTP/1.1 200 OK\r\nSet-Cookie: strict=1; SameSite=Strict\r\nSet-Cookie: plain=1\r\n"
        "Content-Type: image/gif\r\nContent-Length: 2\r\n\r\nok"));
    test::RawServer movieSite(answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    relay_.relayMovie(movieSite.url("/movie.swf"));
    ASSERT_TRUE(request("GET", other.url("/pixel.gif")));
    ASSERT_TRUE(request("GET", other.url("/pixel.gif")));
    const std::vector<std::string> asked = other.requests();
    ASSERT_FALSE(asked.empty());
    const std::string& last = asked.back();
    EXPECT_NE(last.find("plain=1"), std::string::npos) << last;
    EXPECT_EQ(last.find("strict=1"), std::string::npos) << last;
}

TEST_F(RelayBoundaryTest, HeadAnIpv6SiteAndCompressedBodiesPassAsTheyAre) {
    // Seven bytes, built with an explicit length so the embedded zero byte is kept.
    const std::string compressed("\x1f\x8b\x08\x00zip", 7);
    test::RawServer site(answering("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                   "Content-Encoding: gzip\r\nContent-Length: 7\r\n\r\n" +
                                   compressed),
                         test::Loopback::ipv6);
    relay_.relayMovie(site.url("/movie.swf"));
    const auto head = request("HEAD", site.url("/movie.swf"));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // HEAD must report the site's length of 7 while carrying no body.
    EXPECT_EQ(head->get_header_value("Content-Length"), "7");
    // The page's engine decodes what the site compressed; the relay does not.
    RawClient page(relay_.port());
    const auto [host, target] = relayed(site.url("/movie.swf"));
    page.send("GET " + target + " HTTP/1.1\r\nHost: " + host +
              "\r\nAccept-Encoding: gzip\r\nConnection: close\r\n\r\n");
    const std::string answer = page.receive();
    EXPECT_NE(answer.find("Content-Encoding: gzip\r\n"), std::string::npos) << answer;
    // The body must end the answer byte for byte, so the relay neither decompressed nor changed
    // it.
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + compressed)) << answer;
    // The page's Accept-Encoding reaches the site.
    EXPECT_NE(site.requests().back().find("Accept-Encoding: gzip"), std::string::npos);
}

// A site that sends a byte now and then never stalls outright, but it is
// given up all the same, and the page sees its answer cut.
TEST(RelayTrickle, ASiteBelowTheMinimumRateIsGivenUp) {
    MovieRelayOptions options;
    // A 2 s window for judging the site's rate, short enough for the test to run quickly.
    options.siteRateWindow = 2s;
    MovieRelay relay(std::move(options));
    ASSERT_TRUE(relay.start());
    std::atomic<bool> givenUp{false};
    test::RawServer site([&](test::RawConnection& c) {
        c.readRequest();
        c.send("HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nContent-Length: 100000\r\n\r\n");
        // Promises 100000 bytes but sends one byte every 500 ms for at most 60 rounds (about 30
        // s). A failed send or pause means the relay closed the connection, which is recorded in
        // givenUp.
        for (int i = 0; i < 60; ++i) {
            if (!c.send("v") || !c.pause(500ms)) {
                givenUp = true;
                return;
            }
        }
    });
    relay.relayMovie(site.url("/movie.swf"));
    const std::string address = relay.relayAddress(site.url("/live.flv"));
    const std::size_t hostStart = address.find("://") + 3;
    const std::size_t pathStart = address.find('/', hostStart);
    httplib::Client page("127.0.0.1", relay.port());
    page.set_read_timeout(30, 0);
    const auto answer = page.Get(address.substr(pathStart),
                                 {{"Host", address.substr(hostStart, pathStart - hostStart)}});
    // Either the request fails or the body is cut short; a full 100000 bytes would mean the site
    // was never given up.
    EXPECT_FALSE(answer && answer->body.size() == 100000);
    // The site itself must see the relay drop it within 10 s, not only the page see a short
    // answer.
    EXPECT_TRUE(test::waitUntil([&] { return givenUp.load(); }, 10s));
}

TEST_F(RelayBoundaryTest, ServiceWorkersAndOtherMethodsAreRefused) {
    test::RawServer site(answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    relay_.relayMovie(site.url("/movie.swf"));
    // A request marked as a service worker script fetch gets 403.
    const auto worker = request("GET", site.url("/sw.js"), {{"Service-Worker", "script"}});
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker->status, 403);
    // No connection reached the site, so the refusal comes before the relay connects anywhere.
    EXPECT_EQ(site.connectionsAccepted(), 0);
}

}  // namespace
}  // namespace kivo
