// What reaches the wire and what comes back, against raw servers on loopback:
// caller header lines byte for byte, IPv6 literals, credentials, bodies that
// arrive compressed, and a proxy that refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "http/curl_client.h"
#include "http/page_request.h"
#include "http/request_headers.h"
#include "support/environment.h"
#include "support/http_text.h"
#include "support/raw_behaviours.h"
#include "support/raw_server.h"

namespace kivo {
namespace {

using test::RawServer;

class HttpWire : public testing::Test {
  protected:
    test::NoProxyEnvironment noProxy_;
};

// Collects the request lines that begin with prefix, comparing without regard to letter case. The
// length check comes first so std::equal never reads past the end of a shorter line.
std::vector<std::string> linesStartingWith(const std::string& request, std::string_view prefix) {
    std::vector<std::string> found;
    for (const std::string& line : test::requestLines(request)) {
        if (line.size() >= prefix.size() &&
            std::equal(prefix.begin(), prefix.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            found.push_back(line);
        }
    }
    return found;
}

// Each row is a caller header text with odd lines (empty values, no colon, a semicolon instead of
// a colon, lower case) and the only User-Agent lines allowed. A caller's empty User-Agent line is
// kept and no default agent is added.
TEST_F(HttpWire, CallerLinesReachTheServerAsWrittenAndInOrder) {
    struct {
        const char* name;
        const char* headers;
        std::vector<std::string> agentLines;
    } rows[] = {
        {"EmptyLinesFirst",
         "X-Empty:\r\nUser-Agent:\r\nX-Last: 1\r\nNoColon\r\nX-Semi; a",
         {"User-Agent:"}},
        {"ConnectionAmongOthers",
         "X-A: 1\r\nConnection: keep-alive\r\nX-B: 2",
         {"User-Agent: " + std::string(defaultAgent)}},
        {"OddLinesAfterAPlainOne",
         "X-A: 1\r\nX-Semi;\r\nX-Blank:   \r\nlower-case: v",
         {"User-Agent: " + std::string(defaultAgent)}},
        {"AgentAfterOddLines", "X: 1\r\nNoColon\r\nUser-Agent: Foo/1", {"User-Agent: Foo/1"}},
        {"EmptyAccept", "Accept:\r\nX: 1", {"User-Agent: " + std::string(defaultAgent)}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        RawServer server(test::answerThenClose(test::okResponse("ok")));
        Text headers = r.headers;
        Text error;
        RequestArgs args;
        args.headers = &headers;
        args.error = &error;
        // Odd lines must not cause a failure; the page arrives and the error text stays empty.
        EXPECT_EQ(bytesToText(PageRequest(server.url(), args)), "ok");
        EXPECT_EQ(error, "");
        ASSERT_EQ(server.requests().size(), 1u);
        const std::string request = server.requests()[0];

        // The completed header text, defaults included, stands in the request
        // head exactly as it reads.
        EXPECT_NE(request.find("\r\n" + headers + "\r\n"), std::string::npos) << request;
        EXPECT_EQ(linesStartingWith(request, "User-Agent"), r.agentLines) << request;
        // No row may lead to an Accept-Encoding line, and each row, EmptyAccept included, ends
        // with exactly one Accept line.
        EXPECT_EQ(linesStartingWith(request, "Accept-Encoding"), std::vector<std::string>{});
        EXPECT_EQ(linesStartingWith(request, "Accept:").size(), 1u) << request;
    }
}

TEST_F(HttpWire, AHeaderTextThatCannotBeSentIsAFailureWithTheReason) {
    RawServer server(test::answerThenClose(test::okResponse("ok")));
    // A line with an empty name cannot be sent. The call must fail before anything reaches the
    // server, name the offending text in the error, and clear the old raw headers.
    Text headers = ": no name";
    Text error;
    Text rawHeaders = "old";
    RequestArgs args;
    args.headers = &headers;
    args.error = &error;
    args.rawHeaders = &rawHeaders;
    EXPECT_TRUE(PageRequest(server.url(), args).empty());
    EXPECT_NE(error.find("\": no name\" cannot be sent as written"), Text::npos) << error;
    EXPECT_EQ(rawHeaders, "");
    EXPECT_TRUE(server.requests().empty());
}

// The session's agent goes to libcurl's own User-Agent line, which libcurl
// sends as it stands: bytes that would end that line must not reach the wire.
TEST_F(HttpWire, AnAgentHoldingLineBreaksStaysOneLine) {
    // Each row is an agent containing CR, LF, CR LF or a zero byte. The expected line shows those
    // bytes removed and the rest joined, so the text after them stays inside the one User-Agent
    // line.
    struct {
        const char* name;
        std::string agent;
        const char* agentLine;
    } rows[] = {
        {"Plain", "Foo/1", "User-Agent: Foo/1"},
        {"CrLf", "Foo/1\r\nX-Injected: 1", "User-Agent: Foo/1X-Injected: 1"},
        {"LoneLf", "Foo/1\nX-Injected: 1", "User-Agent: Foo/1X-Injected: 1"},
        {"LoneCr", "Foo/1\rX-Injected: 1", "User-Agent: Foo/1X-Injected: 1"},
        {"ZeroByte", std::string("Foo/1\0X-Injected: 1", 19), "User-Agent: Foo/1X-Injected: 1"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        RawServer server(test::answerThenClose(test::okResponse("ok")));
        CurlClient client;
        SessionOptions session;
        session.agent = r.agent;
        ASSERT_TRUE(client.openSession(session));
        ASSERT_TRUE(client.connect("127.0.0.1", server.port(), std::nullopt));
        ASSERT_TRUE(client.openRequest("GET", "/", flagReload | flagIgnoreRedirectToHttps));
        client.send("X-Mine: 1", {});
        unsigned char buffer[64];
        // Reads until the transfer ends, so the server has the whole request before it is
        // inspected.
        while (client.read(buffer, sizeof buffer) > 0) {
        }
        EXPECT_EQ(client.errorText(), "");
        ASSERT_EQ(server.requests().size(), 1u);
        const std::string request = server.requests()[0];
        EXPECT_EQ(linesStartingWith(request, "User-Agent"), std::vector<std::string>{r.agentLine})
            << request;
        EXPECT_EQ(linesStartingWith(request, "X-Injected"), std::vector<std::string>{}) << request;
        // A zero byte in the agent must not reach the server anywhere in the request.
        EXPECT_EQ(request.find('\0'), std::string::npos);
    }
}

// The server listens on the IPv6 loopback. Each URL, with and without a leading blank, must give
// the same request line and a Host line with the address in brackets plus the port.
TEST_F(HttpWire, AnIpv6LiteralIsOneHost) {
    RawServer server(test::answerThenClose(test::okResponse("over ipv6")), test::Loopback::ipv6);
    const std::string port = std::to_string(server.port());
    for (const std::string& url : {server.url("/x?y=1"), " " + server.url("/x?y=1")}) {
        Text error;
        RequestArgs args;
        args.error = &error;
        EXPECT_EQ(PageRequestText(url, args), "over ipv6") << url;
        EXPECT_EQ(error, "") << url;
    }
    ASSERT_EQ(server.requests().size(), 2u);
    for (const std::string& request : server.requests()) {
        const auto lines = test::requestLines(request);
        EXPECT_EQ(lines[0], "GET /x?y=1 HTTP/1.1");
        EXPECT_EQ(linesStartingWith(request, "Host:"),
                  std::vector<std::string>{"Host: [::1]:" + port});
    }
}

TEST_F(HttpWire, CredentialsInTheAddressGoAsBasicAuthorisation) {
    RawServer server(test::answerThenClose(test::okResponse("welcome")));
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    // The password holds a percent-escaped byte, and the Authorization header carries it decoded.
    EXPECT_EQ(PageRequestText("http://user:p%40ss@" + hostPort + "/a"), "welcome");
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests()[0];
    EXPECT_EQ(test::requestLines(request)[0], "GET /a HTTP/1.1");
    EXPECT_EQ(linesStartingWith(request, "Host:"), std::vector<std::string>{"Host: " + hostPort});
    EXPECT_EQ(linesStartingWith(request, "Authorization:"),
              std::vector<std::string>{"Authorization: Basic dXNlcjpwQHNz"});  // user:p@ss
    // The Referer repeats the address without the user part.
    EXPECT_EQ(linesStartingWith(request, "Referer:"),
              std::vector<std::string>{"Referer: http://" + hostPort + "/a"});
}

// "<p>packed body</p>" in each encoding.
const std::string gzipBody(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\x29\xb0\x2b\x48\x4c\xce\x4e\x4d\x51\x48\xca\x4f"
    "\xa9\xb4\xd1\x2f\xb0\x03\x00\x43\x8f\x05\xd4\x12\x00\x00\x00",
    38);
const std::string deflateBody(
    "\x78\x9c\xb3\x29\xb0\x2b\x48\x4c\xce\x4e\x4d\x51\x48\xca\x4f\xa9\xb4\xd1\x2f\xb0\x03\x00\x3c"
    "\x4b\x06\x3a",
    26);
const std::string brotliBody(
    "\x8b\x08\x80\x3c\x70\x3e\x70\x61\x63\x6b\x65\x64\x20\x62\x6f\x64\x79\x3c\x2f\x70\x3e\x03", 22);

// Each row gives a Content-Encoding and the body sent under it. A null expected value means the
// fetch must fail with an error text and cleared raw headers, as with the unknown "compress"
// coding and a broken gzip stream.
TEST_F(HttpWire, ABodyThatArrivesCompressedIsDecoded) {
    struct {
        const char* name;
        std::string encoding;
        std::string body;
        const char* expected;  // null: a failed fetch
    } rows[] = {
        {"Gzip", "gzip", gzipBody, "<p>packed body</p>"},
        {"XGzip", "x-gzip", gzipBody, "<p>packed body</p>"},
        {"Deflate", "deflate", deflateBody, "<p>packed body</p>"},
        {"Brotli", "br", brotliBody, "<p>packed body</p>"},
        {"Identity", "identity", "<p>plain</p>", "<p>plain</p>"},
        {"Unknown", "compress", gzipBody, nullptr},
        {"Corrupt", "gzip", "\x1f\x8b\x08garbage", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string response =
            test::okResponse(r.body, "Content-Encoding: " + r.encoding + "\r\n");
        RawServer server(test::answerThenClose(response));
        Text error;
        Text rawHeaders;
        RequestArgs args;
        args.error = &error;
        args.rawHeaders = &rawHeaders;
        const Text page = PageRequestText(server.url(), args);
        if (r.expected != nullptr) {
            EXPECT_EQ(page, r.expected);
            EXPECT_EQ(error, "");
            // On success the raw headers still name the coding the server used, although the body
            // handed back is decoded.
            EXPECT_NE(rawHeaders.find("Content-Encoding: " + r.encoding), Text::npos);
        } else {
            EXPECT_EQ(page, "");
            EXPECT_NE(error, "");
            EXPECT_EQ(rawHeaders, "");
        }
        ASSERT_EQ(server.requests().size(), 1u);
        // Nothing in the request asks for an encoding.
        EXPECT_EQ(linesStartingWith(server.requests()[0], "Accept-Encoding"),
                  std::vector<std::string>{});
    }
}

// body in gzip form with stored (uncompressed) deflate blocks: the decoder
// runs, and the packed body is as long as the plain one.
std::string gzipStored(std::string_view body) {
    // Builds the lookup table for the CRC-32 that the gzip trailer carries, one entry per byte
    // value, eight shift steps each.
    uint32_t table[256];
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    // The checksum starts with all bits set and is inverted at the end, as the gzip trailer
    // requires.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : body) {
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    crc ^= 0xFFFFFFFFu;
    auto little32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    // Fixed ten-byte gzip header with no optional fields.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    // Stored blocks hold at most 65535 bytes each, so a body of 3,000,000 bytes becomes 46 blocks.
    for (size_t at = 0; at < body.size(); at += 65535) {
        const size_t n = std::min<size_t>(65535, body.size() - at);
        // Only the block that reaches the end of the body gets the final-block bit. Every stored
        // block has type 0.
        out += static_cast<char>(at + n == body.size() ? 1 : 0);  // last block?
        // The block length and its ones' complement, each 16 bits little-endian: for n = 65535
        // this gives FF FF 00 00.
        out += little32(static_cast<uint32_t>(n | (~n & 0xFFFF) << 16));
        out.append(body.substr(at, n));
    }
    // The trailer holds the CRC and then the body length, both little-endian 32-bit.
    return out + little32(crc) + little32(static_cast<uint32_t>(body.size()));
}

// A long packed body arrives faster than it is read: the transfer waits in
// libcurl between reads and every decoded byte arrives once, in order,
// whether the body is kept or handed on piece by piece.
TEST_F(HttpWire, ALongCompressedBodyArrivesWhole) {
    std::string body;
    // Numbered lines with bytes outside ASCII until the body passes 3,000,000 bytes, so the
    // decoded result is large and any lost, repeated or reordered piece changes it.
    for (int i = 0; body.size() < 3'000'000; ++i) {
        body += "<li data-n=\"" + std::to_string(i) + "\">\xB7\xBF</li>\n";
    }
    RawServer server(
        test::answerThenClose(test::okResponse(gzipStored(body), "Content-Encoding: gzip\r\n")));
    for (bool inPieces : {false, true}) {
        SCOPED_TRACE(inPieces ? "in pieces" : "kept");
        Text error;
        std::string handed;
        RequestArgs args;
        args.error = &error;
        if (inPieces) {
            // With bodyPieces set, each decoded piece goes to the callback; only the callback's
            // total is compared in this row.
            args.bodyPieces = [&handed](std::string_view piece) { handed += piece; };
        }
        const Bytes kept = PageRequest(server.url(), args);
        EXPECT_EQ(error, "");
        EXPECT_TRUE(inPieces ? handed == body : kept == Bytes(body.begin(), body.end()));
    }
}

// The size limit crossed by a piece that waited in libcurl while the reader's
// buffer was full is still reported as the size limit. The body has no
// announced length, so only what arrives can cross the limit; the limits
// fall at and just past the boundaries of the reader's 64 KiB pieces.
TEST_F(HttpWire, TheSizeLimitCrossedByAWaitingPieceIsNamed) {
    // Connection: close and no Content-Length, so the body ends only when the server closes after
    // 1 MiB.
    RawServer server(test::answerThenClose("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" +
                                           std::string(1 << 20, 'x')));
    // 65,536 falls exactly on a 64 KiB piece, 65,537 one byte past it, 81,920 a quarter piece
    // further, 131,073 one byte past two pieces, and 200,000 inside a later piece.
    for (long long limit : {65'536LL, 65'537LL, 81'920LL, 131'073LL, 200'000LL}) {
        SCOPED_TRACE(limit);
        Text error;
        RequestArgs args;
        args.error = &error;
        args.limits.maxBodyBytes = limit;
        // A callback that drops each piece, so the limit is checked on pieces handed on rather
        // than on a kept body.
        args.bodyPieces = [](std::string_view) {};
        PageRequest(server.url(), args);
        EXPECT_NE(error.find("size limit"), Text::npos) << error;
    }
}

// A proxy that wants credentials: the status line reaches the caller for
// plain http (as the response) and for https (in the reason of the failure).
TEST_F(HttpWire, AProxyAskingForCredentialsNamesItsStatusLine) {
    RawServer proxy(test::answerThenClose(
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
        "realm=\"p\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
    // Both variables point at the refusing proxy, so plain http and https go through it. The
    // target port itself is closed, so only the proxy can answer.
    test::ScopedEnv env({{"http_proxy", proxyUrl}, {"https_proxy", proxyUrl}});
    const test::RefusingPort closed;
    const std::string statusLine = "HTTP/1.1 407 Proxy Authentication Required";

    Text error;
    Text rawHeaders;
    RequestArgs args;
    args.error = &error;
    args.rawHeaders = &rawHeaders;
    PageRequestText(closed.url(), args);
    // For plain http the proxy's 407 is the response, so its status line opens the raw headers.
    EXPECT_TRUE(rawHeaders.starts_with(statusLine + "\r\n")) << rawHeaders;

    // The same args are reused. For https the 407 answers the CONNECT, so the request fails, the
    // raw headers from the first call are cleared, and the error names the status line.
    PageRequestText("https://127.0.0.1:" + std::to_string(closed.port()) + "/", args);
    EXPECT_EQ(rawHeaders, "");
    EXPECT_NE(error.find(statusLine), Text::npos) << error;
}

}  // namespace
}  // namespace kivo
