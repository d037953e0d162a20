// PageRequest through the production client against servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "http/curl_client.h"
#include "http/page_request.h"
#include "http/request_headers.h"
#include "support/bytes_of.h"
#include "support/environment.h"
#include "support/http_text.h"
#include "support/local_http_server.h"
#include "support/raw_behaviours.h"
#include "support/raw_server.h"
#include "support/wait.h"

namespace kivo {
namespace {

using namespace std::chrono_literals;
using test::bytesOf;
using test::LocalHttpServer;
using test::RawServer;

// Loopback requests must not wander off to a proxy set in the environment.
class HttpTransfer : public testing::Test {
  protected:
    test::NoProxyEnvironment noProxy_;
};

// Index of the first request line equal to line, or -1.
int lineIndex(const std::vector<std::string>& lines, const std::string& line) {
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

int countPrefix(const std::vector<std::string>& lines, std::string_view prefix) {
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// The server gets the URL with a leading blank prepended, so the test can check that the Referer
// line carries the address exactly as the caller passed it.
TEST_F(HttpTransfer, SendsTheDefaultLinesInOrder) {
    RawServer server(test::answerThenClose(test::okResponse("page")));
    const std::string url = " " + server.url("/rooms?p=1");
    EXPECT_EQ(PageRequestText(url), "page");

    ASSERT_EQ(server.requests().size(), 1u);
    const auto lines = test::requestLines(server.requests()[0]);
    EXPECT_EQ(lines[0], "GET /rooms?p=1 HTTP/1.1");
    // An index above 0 puts the default agent line after the request line at index 0.
    EXPECT_EQ(lineIndex(lines, "User-Agent: " + std::string(defaultAgent)) > 0, true);
    const int referer = lineIndex(lines, "Referer: " + url);  // the blank travels along
    const int accept = lineIndex(lines, "Accept: */*");
    const int language = lineIndex(lines, "Accept-Language: zh-cn");
    const int type = lineIndex(lines, "Content-Type: application/x-www-form-urlencoded");
    // Each index must be greater than the previous one, so the default lines must appear in the
    // order Referer, Accept, Accept-Language, Content-Type.
    EXPECT_GT(referer, 0);
    EXPECT_GT(accept, referer);
    EXPECT_GT(language, accept);
    EXPECT_GT(type, language);
    // There must be exactly one Accept line, and no Expect or Cookie line when the caller gave no
    // cookies.
    EXPECT_EQ(countPrefix(lines, "Accept:"), 1);
    EXPECT_EQ(countPrefix(lines, "Expect:"), 0);
    EXPECT_EQ(countPrefix(lines, "Cookie:"), 0);
}

// Each row gives the caller's header text and the only User-Agent line the server may see. Empty
// text gets the default agent. A User-Agent line is sent as written. An X-User-Agent value becomes
// the User-Agent line.
TEST_F(HttpTransfer, AnnouncesTheChosenAgentOnce) {
    struct {
        const char* headers;
        std::vector<std::string> agentLines;
    } rows[] = {
        {"", {"User-Agent: " + std::string(defaultAgent)}},
        {"User-Agent: Foo/1\r\n", {"User-Agent: Foo/1"}},
        {"X-User-Agent: Bar\r\n", {"User-Agent: Bar"}},
    };
    for (const auto& r : rows) {
        RawServer server(test::answerThenClose(test::okResponse("")));
        // The header text is passed by pointer, so PageRequest may rewrite it; each row starts
        // from a fresh copy.
        Text headers = r.headers;
        RequestArgs args;
        args.headers = &headers;
        PageRequest(server.url(), args);
        ASSERT_EQ(server.requests().size(), 1u);
        std::vector<std::string> agentLines;
        for (const std::string& line : test::requestLines(server.requests()[0])) {
            if (line.starts_with("User-Agent:")) {
                agentLines.push_back(line);
            }
        }
        // Comparing the whole vector proves there is exactly one agent line, not just a matching
        // first one.
        EXPECT_EQ(agentLines, r.agentLines) << r.headers;
    }
}

// The server sets b=2 on every answer. After the first call the caller's cookie text holds the new
// cookie ahead of the old one ("b=2; a=1"), and responseCookies holds only what this response set.
TEST_F(HttpTransfer, CarriesCookiesInTheCallersTexts) {
    RawServer server(test::answerThenClose(test::okResponse("", "Set-Cookie: b=2; path=/\r\n")));
    Text headers;
    Text cookies = "a=1";
    Text responseCookies;
    RequestArgs args;
    args.headers = &headers;
    args.cookies = &cookies;
    args.responseCookies = &responseCookies;
    PageRequest(server.url(), args);
    EXPECT_EQ(cookies, "b=2; a=1");
    EXPECT_EQ(responseCookies, "b=2");
    // The same args, now holding the updated texts, are reused, so the second request shows what
    // the first call left in them.
    PageRequest(server.url(), args);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto first = test::requestLines(requests[0]);
    const auto second = test::requestLines(requests[1]);
    // In the first request the caller's one cookie goes out as a single Cookie line.
    EXPECT_EQ(countPrefix(first, "Cookie:"), 1);
    EXPECT_GE(lineIndex(first, "Cookie: a=1"), 0);
    // The header text of the first call came back with its Cookie line.
    EXPECT_GE(lineIndex(second, "Cookie: a=1"), 0);
    // The second request carries the merged cookie text as well as the Cookie line left in the
    // header text.
    EXPECT_GE(lineIndex(second, "Cookie: b=2; a=1"), 0);
}

// Each row fixes the method, the text body and the byte body, then the request line and the body
// the server must receive. Get ignores both bodies. Post with empty bytes sends the text. A
// non-empty byte body, here with a zero byte inside, is sent whole. getWithBody sends a body under
// a GET request line.
TEST_F(HttpTransfer, SendsTheBodyTheMethodAsks) {
    struct {
        const char* name;
        RequestMethod method;
        const char* postText;
        std::string postBytes;
        const char* requestLine;
        std::string body;
    } rows[] = {
        {"Get", RequestMethod::get, "t=1", "ignored", "GET / HTTP/1.1", ""},
        {"PostText", RequestMethod::post, "t=1", "", "POST / HTTP/1.1", "t=1"},
        {"PostEmpty", RequestMethod::post, "", "", "POST / HTTP/1.1", ""},
        {"GetWithBody", RequestMethod::getWithBody, "t=2", "", "GET / HTTP/1.1", "t=2"},
        {"PostBinary", RequestMethod::post, "", std::string("a\0b", 3), "POST / HTTP/1.1",
         std::string("a\0b", 3)},
    };
    for (const auto& r : rows) {
        RawServer server(test::answerThenClose(test::okResponse("done")));
        // A fresh byte buffer per row, because args holds its address.
        Bytes postBytes = bytesOf(r.postBytes);
        RequestArgs args;
        args.method = r.method;
        args.postText = r.postText;
        args.postBytes = &postBytes;
        EXPECT_EQ(PageRequest(server.url(), args), bytesOf("done")) << r.name;
        ASSERT_EQ(server.requests().size(), 1u) << r.name;
        const std::string request = server.requests()[0];
        const auto lines = test::requestLines(request);
        EXPECT_EQ(lines[0], r.requestLine) << r.name;
        EXPECT_EQ(test::requestBody(request), r.body) << r.name;
        // Every method that may carry a body announces its length, including 0 for PostEmpty. The
        // plain GET row is not checked.
        if (r.method != RequestMethod::get) {
            EXPECT_GE(lineIndex(lines, "Content-Length: " + std::to_string(r.body.size())), 0)
                << r.name;
        }
    }
}

// GET /start redirects to /final and also sets a cookie and a body. POST /start redirects without
// either. /final has only a GET handler, so a redirected POST can only reach "final" if it is
// followed as a GET.
class HttpRedirects : public HttpTransfer {
  protected:
    LocalHttpServer server_{[](httplib::Server& s) {
        s.Get("/start", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/final", 302);
            res.set_header("Set-Cookie", "hop=1; path=/");
            res.set_content("moved", "text/plain");
        });
        s.Post("/start", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/final", 302);
        });
        s.Get("/final", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "end=2; path=/");
            res.set_content("final", "text/plain");
        });
    }};
};

TEST_F(HttpRedirects, AreFollowedAndOnlyTheLastResponseCounts) {
    Text rawHeaders;
    Text location;
    Text responseCookies;
    RequestArgs args;
    args.rawHeaders = &rawHeaders;
    args.location = &location;
    args.responseCookies = &responseCookies;
    // The body, raw headers and cookies all come from /final, not from the 302 that led there.
    EXPECT_EQ(PageRequestText(server_.url("/start"), args), "final");
    EXPECT_TRUE(rawHeaders.starts_with("HTTP/1.1 200")) << rawHeaders;
    EXPECT_EQ(location, rawHeaders);
    // The hop=1 cookie set by the intermediate 302 does not appear in responseCookies.
    EXPECT_EQ(responseCookies, "end=2");
}

TEST_F(HttpRedirects, ArePostedOnAsGet) {
    RequestArgs args;
    args.method = RequestMethod::post;
    args.postText = "a=1";
    EXPECT_EQ(PageRequestText(server_.url("/start"), args), "final");
}

// With noRedirect the 302 itself is the response, so its body, its Location and its cookie are
// what the caller receives.
TEST_F(HttpRedirects, NoRedirectReadsTheRedirectItself) {
    Text rawHeaders;
    Text location;
    Text responseCookies;
    RequestArgs args;
    args.noRedirect = true;
    args.rawHeaders = &rawHeaders;
    args.location = &location;
    args.responseCookies = &responseCookies;
    EXPECT_EQ(PageRequestText(server_.url("/start"), args), "moved");
    EXPECT_TRUE(rawHeaders.starts_with("HTTP/1.1 302")) << rawHeaders;
    EXPECT_EQ(location, "/final");
    EXPECT_EQ(responseCookies, "hop=1");
}

// /loop redirects to itself without end, so only maxRedirects can end the request. Going past the
// limit is a failure: empty body, cleared raw headers and an error text.
TEST_F(HttpTransfer, StopsAfterTooManyRedirects) {
    LocalHttpServer server([](httplib::Server& s) {
        s.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/loop", 302);
        });
    });
    Text rawHeaders;
    Text error;
    RequestArgs args;
    args.rawHeaders = &rawHeaders;
    args.error = &error;
    args.limits.maxRedirects = 3;
    EXPECT_TRUE(PageRequest(server.url("/loop"), args).empty());
    EXPECT_EQ(rawHeaders, "");
    EXPECT_NE(error, "");
}

TEST_F(HttpTransfer, DeliversAHeaderBlockOfAnySize) {
    LocalHttpServer server([](httplib::Server& s) {
        s.Get("/", [](const httplib::Request&, httplib::Response& res) {
            // 200 headers with 200-byte values give more than 40,000 bytes of header block.
            // Location and Set-Cookie come after the padding, so they are read only if the whole
            // block is taken in.
            for (int i = 0; i < 200; ++i) {
                res.set_header("X-Pad-" + std::to_string(i), std::string(200, 'p'));
            }
            res.set_header("Set-Cookie", "late=1; path=/");
            res.set_header("Location", "/far");
            res.set_content("ok", "text/plain");
        });
    });
    Text rawHeaders;
    Text location;
    Text cookies;
    RequestArgs args;
    args.rawHeaders = &rawHeaders;
    args.location = &location;
    args.cookies = &cookies;
    EXPECT_EQ(PageRequestText(server.url(), args), "ok");
    EXPECT_GT(rawHeaders.size(), 40'000u);
    EXPECT_TRUE(rawHeaders.ends_with("\r\n\r\n"));
    // A Location on a 200 response is still reported but not followed, since the body "ok" comes
    // back.
    EXPECT_EQ(location, "/far");
    EXPECT_EQ(cookies, "late=1");
}

TEST_F(HttpTransfer, ReturnsBodiesWhole) {
    // A zero byte inside the body tells the byte result (whole) apart from the text result, which
    // the test expects to end at "ab".
    const std::string zeroed("ab\0cd", 5);
    // Just over 8 MiB, so the size does not fall on a power-of-two boundary.
    std::string large(8 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < large.size(); ++i) {
        // The pattern repeats every 251 bytes, a length that does not divide the buffer sizes, so
        // a chunk dropped, repeated or moved would change the bytes compared.
        large[i] = static_cast<char>(i * 7 % 251);
    }
    LocalHttpServer server([&](httplib::Server& s) {
        s.Get("/zero", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(zeroed, "application/octet-stream");
        });
        s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "text/plain", [](size_t offset, httplib::DataSink& sink) {
                    // Each call writes 3000 bytes and the offset grows by 3000. offset / 3000
                    // picks 'a' through 'e', and at offset 15000 the provider finishes.
                    if (offset >= 5 * 3000) {
                        sink.done();
                    } else {
                        sink.write(std::string(3000, static_cast<char>('a' + offset / 3000)).data(),
                                   3000);
                    }
                    return true;
                });
        });
        s.Get("/large", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(large, "application/octet-stream");
        });
    });
    EXPECT_EQ(PageRequest(server.url("/zero")), bytesOf(zeroed));
    EXPECT_EQ(PageRequestText(server.url("/zero")), "ab");

    const Text chunked = PageRequestText(server.url("/chunked"));
    EXPECT_EQ(chunked, std::string(3000, 'a') + std::string(3000, 'b') + std::string(3000, 'c') +
                           std::string(3000, 'd') + std::string(3000, 'e'));
    // EXPECT_TRUE instead of EXPECT_EQ, so a mismatch does not print 8 MiB of bytes.
    EXPECT_TRUE(PageRequest(server.url("/large")) == bytesOf(large));
}

// The client writes what arrives straight into the reader's buffer and
// keeps only what does not fit: any buffer size gives the same bytes.
TEST_F(HttpTransfer, TheClientHandsOutTheBodyInPiecesOfAnySize) {
    std::string large(300'000, '\0');
    for (size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>(i * 13 % 251);
    }
    LocalHttpServer server([&](httplib::Server& s) {
        s.Get("/large", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(large, "application/octet-stream");
        });
    });
    // Read sizes run from one byte up to more than the whole 300,000-byte body.
    for (int size : {1, 7, 4096, 16 * 1024, 64 * 1024, 1 << 20}) {
        SCOPED_TRACE(size);
        // Each size uses a new client and opens session, connection and request in that order
        // before send and read.
        CurlClient client;
        ASSERT_TRUE(client.openSession(SessionOptions{}));
        ASSERT_TRUE(client.connect("127.0.0.1", server.port(), std::nullopt));
        ASSERT_TRUE(client.openRequest("GET", "/large", flagReload | flagIgnoreRedirectToHttps));
        client.send("", {});
        std::vector<unsigned char> buffer(static_cast<size_t>(size));
        std::string body;
        int count;
        // read returns the count copied into the buffer; the loop stops at the first value that is
        // not positive.
        while ((count = client.read(buffer.data(), size)) > 0) {
            body.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(count));
        }
        // A final count of 0 marks a clean end of the body, not a failure.
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(body == large);
        EXPECT_TRUE(client.rawHeaders().starts_with("HTTP/1.1 200"));
        // Handles are closed innermost first: request, then connection, then session.
        client.close(ClientHandle::request);
        client.close(ClientHandle::connection);
        client.close(ClientHandle::session);
    }
}

// /announced sends 64 KiB with a Content-Length header, while /chunked sends 64 KiB with no
// length. The 10,000-byte limit must fail both, whether the size is known up front or only as the
// bytes arrive.
TEST_F(HttpTransfer, FailsABodyBeyondTheLimit) {
    LocalHttpServer server([](httplib::Server& s) {
        s.Get("/announced", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(64 * 1024, 'x'), "text/plain");
        });
        s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "text/plain", [](size_t offset, httplib::DataSink& sink) {
                    if (offset >= 64 * 1024) {
                        sink.done();
                        return true;
                    }
                    // Returning the result of write ends the provider once the client has stopped
                    // reading.
                    return sink.write(std::string(4096, 'y').data(), 4096);
                });
        });
    });
    for (const char* path : {"/announced", "/chunked"}) {
        Text rawHeaders;
        Text error;
        RequestArgs args;
        args.rawHeaders = &rawHeaders;
        args.error = &error;
        args.limits.maxBodyBytes = 10'000;
        EXPECT_TRUE(PageRequest(server.url(path), args).empty()) << path;
        EXPECT_EQ(rawHeaders, "") << path;
        EXPECT_NE(error, "") << path;
    }
}

TEST_F(HttpTransfer, FailsWhenTheServerClosesInMidBody) {
    // The header promises 1000 bytes, but only 100 arrive before the connection closes. A short
    // body is a failure, not a partial page.
    RawServer server(test::answerThenClose("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" +
                                           std::string(100, 'x')));
    Text rawHeaders;
    Text error;
    RequestArgs args;
    args.rawHeaders = &rawHeaders;
    args.error = &error;
    EXPECT_TRUE(PageRequest(server.url(), args).empty());
    EXPECT_EQ(rawHeaders, "");
    EXPECT_NE(error, "");
}

TEST_F(HttpTransfer, FailsAStalledServer) {
    struct {
        const char* name;
        std::string sentBeforeStall;
    } rows[] = {
        {"BeforeTheResponse", ""},
        {"InMidBody", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial"},
    };
    for (const auto& r : rows) {
        // The server sends the given text and then keeps the connection open without sending more,
        // so only the stall timeout can end the request.
        RawServer server(test::answerThenHold(r.sentBeforeStall));
        Text rawHeaders;
        Text error;
        RequestArgs args;
        args.rawHeaders = &rawHeaders;
        args.error = &error;
        // 200 ms keeps the test short. Both rows must fail with an error mentioning "no data".
        args.limits.stallTimeout = 200ms;
        EXPECT_TRUE(PageRequest(server.url(), args).empty()) << r.name;
        EXPECT_EQ(rawHeaders, "") << r.name;
        EXPECT_NE(error.find("no data"), std::string::npos) << r.name << ": " << error;
    }
}

TEST_F(HttpTransfer, EndsWhenCancelledFromAnotherThread) {
    // The server holds the connection after five body bytes, so without cancellation the request
    // would wait for the stall limit.
    RawServer server(test::answerThenHold("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nstart"));
    std::atomic<bool> cancel{false};
    Text error;
    RequestArgs args;
    args.cancel = &cancel;
    args.error = &error;
    // Cancels once the request is on its way.
    std::thread canceller([&] {
        // Waits until the server has recorded the request, so the flag is raised during the
        // transfer rather than before it starts.
        test::waitUntil([&] { return !server.requests().empty(); }, 10s);
        cancel = true;
    });
    const auto started = std::chrono::steady_clock::now();
    const Bytes body = PageRequest(server.url(), args);
    const auto took = std::chrono::steady_clock::now() - started;
    canceller.join();
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(error, "cancelled");
    // Generous: only proves the request did not wait for the server.
    EXPECT_LT(took, 5s);
}

// When the flag is already set on entry, no connection reaches the server at all.
TEST_F(HttpTransfer, AnAlreadyCancelledRequestSendsNothing) {
    RawServer server(test::answerThenClose(test::okResponse("page")));
    std::atomic<bool> cancel{true};
    RequestArgs args;
    args.cancel = &cancel;
    EXPECT_TRUE(PageRequest(server.url(), args).empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpTransfer, NoResponseLeavesHeadersAndLocationEmpty) {
    // A non-empty starting value shows that a failed request clears the raw headers rather than
    // leaving them unchanged.
    Text rawHeaders = "stale";
    Text location;
    Text error;
    RequestArgs args;
    args.rawHeaders = &rawHeaders;
    args.location = &location;
    args.error = &error;
    const test::RefusingPort refusing;
    EXPECT_TRUE(PageRequest(refusing.url(), args).empty());
    EXPECT_EQ(rawHeaders, "");
    EXPECT_EQ(location, "");
    EXPECT_NE(error, "");
}

}  // namespace
}  // namespace kivo
