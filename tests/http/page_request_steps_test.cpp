// PageRequest against a scripted client: what it asks of the client, what it
// sends, and what it makes of the answer.
#include <gtest/gtest.h>

#include "http/http_client.h"
#include "http/page_request.h"
#include "http/request_headers.h"
#include "support/bytes_of.h"
#include "support/fake_client.h"
#include "support/named_rows.h"

namespace kivo {
namespace {

using test::bytesOf;
using test::FakeClient;

constexpr const char* defaultLines =
    "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded";

// Every in/out and out variable of one call, preset so that a change shows.
struct Vars {
    Text cookies = "a=1; b=2";
    Text responseCookies = "old response cookies";
    Text headers = "X-Mine: 1";
    Text location = "old location";
    Bytes postBytes;
    Text rawHeaders = "old raw headers";
    Text error;

    RequestArgs args(FakeClient& client) {
        RequestArgs a;
        a.method = RequestMethod::post;
        a.postText = "p=1";
        a.cookies = &cookies;
        a.responseCookies = &responseCookies;
        a.headers = &headers;
        a.location = &location;
        a.postBytes = &postBytes;
        a.rawHeaders = &rawHeaders;
        a.error = &error;
        a.client = &client;
        return a;
    }
};

TEST(HttpPageRequestSteps, ClosesWhatItOpenedInReverseOrder) {
    FakeClient client;
    client.bodyPieces = {bytesOf("ok")};
    client.headerBlock = "HTTP/1.1 200 OK\r\n\r\n";
    RequestArgs args;
    args.client = &client;
    EXPECT_EQ(PageRequest("http://h/", args), bytesOf("ok"));
    const std::vector<std::string> expected = {
        "openSession", "connect",       "openRequest",      "send",         "read", "read",
        "rawHeaders",  "close request", "close connection", "close session"};
    EXPECT_EQ(client.calls, expected);
}

TEST(HttpPageRequestSteps, AnOpenFailureTouchesNoArgument) {
    struct {
        const char* name;
        bool session, connect, request;
        std::vector<std::string> calls;
    } rows[] = {
        {"NoClientHandle", false, true, true, {"openSession"}},
        {"NoConnection", true, false, true, {"openSession", "connect", "close session"}},
        {"NoRequest",
         true,
         true,
         false,
         {"openSession", "connect", "openRequest", "close connection", "close session"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FakeClient client;
        client.sessionOk = r.session;
        client.connectOk = r.connect;
        client.requestOk = r.request;
        Vars v;
        const Vars before = v;
        EXPECT_TRUE(PageRequest("http://h/", v.args(client)).empty());
        EXPECT_EQ(client.calls, r.calls);
        EXPECT_EQ(v.cookies, before.cookies);
        EXPECT_EQ(v.responseCookies, before.responseCookies);
        EXPECT_EQ(v.headers, before.headers);
        EXPECT_EQ(v.location, before.location);
        EXPECT_EQ(v.postBytes, before.postBytes);
        EXPECT_EQ(v.rawHeaders, before.rawHeaders);
        EXPECT_EQ(v.error, "scripted failure");
    }
}

TEST(HttpPageRequestSteps, ChoosesTheAgentFromTheHeaderText) {
    struct {
        const char* name;
        const char* headers;
        std::string agent;
    } rows[] = {
        {"NoneGivesDefault", "", std::string(defaultAgent)},
        {"ExactLine", "User-Agent:  Foo 1.0 \r\nX: 1", "Foo 1.0"},
        {"OtherCaseAlone", "user-agent: Foo", "Foo"},
        {"LastLineWithoutLineEnd", "User-Agent: Foo", "Foo"},
        {"OtherCaseAfterAnotherLine", "X: 1\r\nuser-agent: Foo", "1\r\nuser-agent: Foo"},
        {"EmptyValue", "User-Agent:\r\nX: 1", "\r\nX: 1"},
        {"InsideAnotherName", "X-User-Agent: Bar\r\n", "Bar"},
    };
    for (const auto& r : rows) {
        FakeClient client;
        Text headers = r.headers;
        RequestArgs args;
        args.headers = &headers;
        args.client = &client;
        PageRequest("http://h/", args);
        EXPECT_EQ(client.session.agent, r.agent) << r.name;
    }
}

TEST(HttpPageRequestSteps, DerivesServerPathAndFlagsFromTheAddress) {
    const RequestFlags always = flagReload | flagNeedFile | flagNoCookies;
    struct {
        const char* url;
        bool noRedirect;
        const char* host;
        int port;
        const char* path;
        RequestFlags flags;
    } rows[] = {
        {" http://live.kivo.test/", false, "live.kivo.test", 80, "/",
         always | flagIgnoreRedirectToHttps},
        {"HTTPS://H1.H2/a?b", false, "h1.h2", 443, "/a?b", always | flagSecure},
        {"http://h1.h2:8080/x", true, "h1.h2", 8080, "/x",
         always | flagNoAutoRedirect | flagIgnoreRedirectToHttps},
        // A blank before "https" hides the scheme from every test.
        {" https://h1.h2/x", false, " https", 0, "//h1.h2/x", always | flagIgnoreRedirectToHttps},
        {"http://[::1]:18085/x", false, "[::1]", 18085, "/x", always | flagIgnoreRedirectToHttps},
        {"https://u:p@[::1]/", false, "[::1]", 443, "/", always | flagSecure},
        {"http://user:pw@127.0.0.1:18080/", false, "127.0.0.1", 18080, "/",
         always | flagIgnoreRedirectToHttps},
    };
    for (const auto& r : rows) {
        FakeClient client;
        RequestArgs args;
        args.noRedirect = r.noRedirect;
        args.client = &client;
        PageRequest(r.url, args);
        EXPECT_EQ(client.host, r.host) << r.url;
        EXPECT_EQ(client.port, r.port) << r.url;
        EXPECT_EQ(client.path, r.path) << r.url;
        EXPECT_EQ(client.flags, r.flags) << r.url;
    }
}

TEST(HttpPageRequestSteps, HandsCredentialsToTheConnectionNotToTheReferer) {
    FakeClient client;
    Text headers;
    RequestArgs args;
    args.headers = &headers;
    args.client = &client;
    PageRequest("http://us%65r:p%40ss@h1.h2/x", args);
    ASSERT_TRUE(client.credentials.has_value());
    EXPECT_EQ(client.credentials->user, "user");
    EXPECT_EQ(client.credentials->password, "p@ss");
    EXPECT_TRUE(headers.starts_with("Referer: http://h1.h2/x\r\n")) << headers;

    FakeClient plain;
    args.client = &plain;
    PageRequest("http://h1.h2/x", args);
    EXPECT_FALSE(plain.credentials.has_value());
}

TEST(HttpPageRequestSteps, AThrowingClientIsAFailureWithItsReason) {
    for (bool asText : {false, true}) {
        FakeClient client;
        client.throwOnSend = true;
        client.bodyPieces = {bytesOf("never read")};
        Text error;
        RequestArgs args;
        args.error = &error;
        args.client = &client;
        const size_t bodySize = asText ? PageRequestText("http://h1.h2/", args).size()
                                       : PageRequest("http://h1.h2/", args).size();
        EXPECT_EQ(bodySize, 0u) << asText;
        EXPECT_EQ(error, "request failed: scripted throw") << asText;
    }
}

TEST(HttpPageRequestSteps, PicksVerbAndBody) {
    struct {
        const char* name;
        RequestMethod method;
        const char* postText;
        std::optional<std::string> postBytes;
        const char* verb;
        std::string sent;
        std::string postBytesAfter;
    } rows[] = {
        {"GetIgnoresBytes", RequestMethod::get, "t=1", "b=1", "GET", "", "b=1"},
        {"PostFromText", RequestMethod::post, "t=1", "", "POST", "t=1", "t=1"},
        {"PostPrefersBytes", RequestMethod::post, "t=1", "b=1", "POST", "b=1", "b=1"},
        {"PostWithoutBody", RequestMethod::post, "", "", "POST", "", ""},
        {"GetWithBody", RequestMethod::getWithBody, "t=1", "", "GET", "t=1", "t=1"},
        {"BytesKeepZeroes", RequestMethod::post, "", std::string("a\0b", 3), "POST",
         std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& r : rows) {
        FakeClient client;
        Bytes postBytes = bytesOf(*r.postBytes);
        RequestArgs args;
        args.method = r.method;
        args.postText = r.postText;
        args.postBytes = &postBytes;
        args.client = &client;
        PageRequest("http://h/", args);
        EXPECT_EQ(client.verb, r.verb) << r.name;
        EXPECT_EQ(client.sentBody, bytesOf(r.sent)) << r.name;
        EXPECT_EQ(postBytes, bytesOf(r.postBytesAfter)) << r.name;
    }
}

TEST(HttpPageRequestSteps, CompletesTheHeaderText) {
    const std::string url = " http://h/";
    struct {
        const char* name;
        const char* headers;
        const char* cookies;
        std::string completed;
    } rows[] = {
        {"Empty", "", "", "Referer:  http://h/" + std::string(defaultLines)},
        {"CallerLine", "X: 1", "", "X: 1\r\nReferer:  http://h/" + std::string(defaultLines)},
        {"AcceptFoundInsideAnotherName", "X-Accept: 1", "",
         "X-Accept: 1\r\nReferer:  http://h/\r\nAccept-Language: zh-cn\r\n"
         "Content-Type: application/x-www-form-urlencoded"},
        {"LowerCaseAcceptStillGetsOne", "accept: text/html", "",
         "accept: text/html\r\nReferer:  http://h/" + std::string(defaultLines)},
        {"OwnReferer", "Referer: r", "", "Referer: r" + std::string(defaultLines)},
        {"CookieLineAddedEvenWhenPresent", "Cookie: z=9", "a=1",
         "Cookie: z=9\r\nReferer:  http://h/" + std::string(defaultLines) + "\r\nCookie: a=1"},
    };
    for (const auto& r : rows) {
        FakeClient client;
        Text headers = r.headers;
        Text cookies = r.cookies;
        RequestArgs args;
        args.headers = &headers;
        args.cookies = &cookies;
        args.client = &client;
        PageRequest(url, args);
        EXPECT_EQ(headers, r.completed) << r.name;
        EXPECT_EQ(client.sentHeaders, r.completed) << r.name;
    }
}

TEST(HttpPageRequestSteps, ReusedHeaderTextGainsOneCookieLinePerCall) {
    Text headers;
    Text cookies = "a=1";
    for (int call = 0; call < 2; ++call) {
        FakeClient client;
        RequestArgs args;
        args.headers = &headers;
        args.cookies = &cookies;
        args.client = &client;
        PageRequest("http://h/", args);
    }
    EXPECT_EQ(headers,
              "Referer: http://h/" + std::string(defaultLines) + "\r\nCookie: a=1\r\nCookie: a=1");
}

TEST(HttpPageRequestSteps, PassesTheProxyAsAList) {
    struct {
        const char* name;
        bool asText;
        std::optional<Text> proxy;
        std::optional<Text> list;
    } rows[] = {
        {"Absent", false, std::nullopt, std::nullopt},
        {"SuppliedEmpty", false, "", "http="},
        {"Supplied", false, "127.0.0.1:3128", "http=127.0.0.1:3128"},
        {"TextOmitted", true, std::nullopt, "http="},
        {"TextSupplied", true, "p:1", "http=p:1"},
    };
    for (const auto& r : rows) {
        FakeClient client;
        RequestArgs args;
        args.proxy = r.proxy;
        args.client = &client;
        if (r.asText) {
            PageRequestText("http://h/", args);
        } else {
            PageRequest("http://h/", args);
        }
        EXPECT_EQ(client.session.proxyList, r.list) << r.name;
    }
}

struct ResponseRow : test::NamedRow {
    std::string headerBlock;
    const char* locationBefore;
    const char* cookiesBefore;
    std::string location;  // "=raw" stands for the header block itself
    const char* responseCookies;
    const char* cookies;
};
class HttpPageRequestResponse : public testing::TestWithParam<ResponseRow> {};

TEST_P(HttpPageRequestResponse, ReadsLocationAndCookies) {
    const ResponseRow& r = GetParam();
    FakeClient client;
    client.headerBlock = r.headerBlock;
    Text location = r.locationBefore;
    Text cookies = r.cookiesBefore;
    Text responseCookies = "stale";
    Text rawHeaders;
    RequestArgs args;
    args.location = &location;
    args.cookies = &cookies;
    args.responseCookies = &responseCookies;
    args.rawHeaders = &rawHeaders;
    args.client = &client;
    PageRequest("http://h/", args);
    EXPECT_EQ(rawHeaders, r.headerBlock);
    EXPECT_EQ(location, r.location == "=raw" ? r.headerBlock : r.location);
    EXPECT_EQ(responseCookies, r.responseCookies);
    EXPECT_EQ(cookies, r.cookies);
}

const std::string ok = "HTTP/1.1 200 OK\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, HttpPageRequestResponse,
    testing::Values(
        ResponseRow{"Location", ok + "Location:  /next \r\n\r\n", "", "", "/next", "", ""},
        ResponseRow{"LastLocationWins", ok + "Location: /a\r\nLocation: /b\r\n\r\n", "", "", "/b",
                    "", ""},
        ResponseRow{"ContentLocationCounts", ok + "Content-Location: /c\r\n\r\n", "", "", "/c", "",
                    ""},
        ResponseRow{"LowerCaseIgnored", ok + "location: /x\r\nset-cookie: s=1\r\n\r\n", "", "",
                    "=raw", "", ""},
        ResponseRow{"NoLocationFillsEmpty", ok + "\r\n", "", "", "=raw", "", ""},
        ResponseRow{"NoLocationKeepsCallers", ok + "\r\n", "mine", "", "mine", "", ""},
        ResponseRow{"EmptyLocationValueFallsBack", ok + "Location: \r\n\r\n", "mine", "", "=raw",
                    "", ""},
        ResponseRow{"CookieMerge",
                    ok + "Set-Cookie: b=3; path=/\r\nSet-Cookie: c=deleted; path=/\r\n\r\n", "",
                    "a=1; b=2", "=raw", "b=3;c=deleted", "b=3; a=1"},
        ResponseRow{"CookieWithoutAttributesKept",
                    ok + "Set-Cookie:  a=1 \r\nSet-Cookie: b=2; path=/\r\n\r\n", "", "", "=raw",
                    "a=1;b=2", "a=1; b=2"},
        ResponseRow{"EmptyCookieAddsNoEntry",
                    ok + "Set-Cookie2: v=1; x\r\nSet-Cookie: ;\r\nSet-Cookie: b=2; path=/\r\n\r\n",
                    "", "", "=raw", "b=2", "b=2"},
        ResponseRow{"NoSetCookieStillRewritesCookies", ok + "\r\n", "", "a = 1;a=2;x=deleted",
                    "=raw", "", "a=1"}),
    [](const testing::TestParamInfo<ResponseRow>& info) { return std::string(info.param.name); });

TEST(HttpPageRequestSteps, NoResponseLeavesHeadersAndLocationEmpty) {
    FakeClient client;
    client.headerBlock = "";
    client.failure = "Couldn't connect to server";
    Text location;
    Text rawHeaders = "stale";
    Text cookies = "a = 1";
    Text error;
    RequestArgs args;
    args.location = &location;
    args.rawHeaders = &rawHeaders;
    args.cookies = &cookies;
    args.error = &error;
    args.client = &client;
    EXPECT_TRUE(PageRequest("http://h/", args).empty());
    EXPECT_EQ(rawHeaders, "");
    EXPECT_EQ(location, "");
    EXPECT_EQ(cookies, "a=1");
    EXPECT_EQ(error, "Couldn't connect to server");
}

TEST(HttpPageRequestSteps, StatusIsThatOfTheFinalResponse) {
    struct Row {
        const char* name;
        std::string headerBlock;
        const char* failure;
        int code;
        const char* reason;
    };
    const Row rows[] = {
        {"answered", "HTTP/1.1 404 Not Found\r\n\r\n", "", 404, "Not Found"},
        {"no response", "", "Couldn't connect to server", 0, ""},
    };
    for (const Row& r : rows) {
        FakeClient client;
        client.headerBlock = r.headerBlock;
        client.failure = r.failure;
        ResponseStatus status{.code = 999, .reason = "stale", .line = "stale"};
        RequestArgs args;
        args.client = &client;
        args.status = &status;
        PageRequest("http://h/", args);
        EXPECT_EQ(status.code, r.code) << r.name;
        EXPECT_EQ(status.reason, r.reason) << r.name;
    }
}

TEST(HttpPageRequestSteps, AFailedTransferDropsWhatArrived) {
    FakeClient client;
    client.bodyPieces = {bytesOf("partial")};
    client.failAfterBody = true;
    client.headerBlock = ok + "Set-Cookie: s=1\r\n\r\n";
    Text rawHeaders;
    Text error;
    Text cookies;
    RequestArgs args;
    args.rawHeaders = &rawHeaders;
    args.error = &error;
    args.cookies = &cookies;
    args.client = &client;
    EXPECT_TRUE(PageRequest("http://h/", args).empty());
    EXPECT_EQ(rawHeaders, "");
    EXPECT_EQ(cookies, "");
    EXPECT_EQ(error, "scripted failure");
}

// A body of several pieces is sized from the length its header block
// announces; whatever that says, the body is the bytes that arrived.
TEST(HttpPageRequestSteps, ABodyOfSeveralPiecesComesBackWhole) {
    const std::string first(70'000, 'a'), second(5, 'b'), third(70'000, 'c');
    const std::string body = first + second + third;
    struct Row {
        const char* name;
        std::string lengthLine;
        long long maxBodyBytes;
    } rows[] = {
        {"NoLength", "", 512LL << 20},
        {"TrueLength", "Content-Length: " + std::to_string(body.size()) + "\r\n", 512LL << 20},
        {"LowerCaseName", "content-length:" + std::to_string(body.size()) + "\r\n", 512LL << 20},
        {"ShortLength", "Content-Length: 10\r\n", 512LL << 20},
        {"HugeLength", "Content-Length: 999999999999999\r\n", 512LL << 20},
        {"LengthBeyondTheLimit", "Content-Length: 900000\r\n", 200'000},
        {"NotANumber", "Content-Length: many\r\n", 512LL << 20},
        {"Negative", "Content-Length: -5\r\n", 512LL << 20},
        {"Overflowing", "Content-Length: 99999999999999999999999\r\n", 512LL << 20},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        for (bool asText : {false, true}) {
            FakeClient client;
            client.bodyPieces = {bytesOf(first), bytesOf(second), bytesOf(third)};
            client.headerBlock = "HTTP/1.1 200 OK\r\n" + r.lengthLine + "\r\n";
            RequestArgs args;
            args.client = &client;
            args.limits.maxBodyBytes = r.maxBodyBytes;
            if (asText) {
                EXPECT_EQ(PageRequestText("http://h/", args), body);
            } else {
                EXPECT_EQ(PageRequest("http://h/", args), bytesOf(body));
            }
        }
    }
}

TEST(HttpPageRequestSteps, AsksForTheHeaderBlockOnceTheBodyTakesASecondRead) {
    FakeClient client;
    client.bodyPieces = {bytesOf("one"), bytesOf("two"), bytesOf("three")};
    client.headerBlock = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n";
    RequestArgs args;
    args.client = &client;
    EXPECT_EQ(PageRequest("http://h/", args), bytesOf("onetwothree"));
    const std::vector<std::string> expected = {
        "openSession",   "connect",          "openRequest",  "send", "read",
        "read",          "rawHeaders",       "read",         "read", "rawHeaders",
        "close request", "close connection", "close session"};
    EXPECT_EQ(client.calls, expected);
}

TEST(HttpPageRequestSteps, TextStopsAtAZeroInALaterPiece) {
    FakeClient client;
    client.bodyPieces = {bytesOf(std::string(70'000, 'a')), bytesOf(std::string("b\0c", 3)),
                         bytesOf("d")};
    client.headerBlock = ok + "\r\n";
    RequestArgs args;
    args.client = &client;
    EXPECT_EQ(PageRequestText("http://h/", args), std::string(70'000, 'a') + "b");
}

TEST(HttpPageRequestSteps, AResponseClearsTheErrorAndTextStopsAtZero) {
    FakeClient client;
    client.bodyPieces = {bytesOf(std::string("ab\0cd", 5))};
    client.headerBlock = ok + "\r\n";
    Text error = "stale";
    RequestArgs args;
    args.error = &error;
    args.client = &client;
    EXPECT_EQ(PageRequestText("http://h/", args), "ab");
    EXPECT_EQ(error, "");
}

// A caller that takes the body piece by piece gets every byte in order (a
// zero byte too: cutting a text is the caller's business) and an empty
// answer; a transfer that then fails says so as any other.
TEST(HttpPageRequestSteps, HandsTheBodyOnPieceByPiece) {
    const std::string first(70'000, 'a'), second("b\0c", 3), third(100'000, 'd');
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "whole");
        FakeClient client;
        client.bodyPieces = {bytesOf(first), bytesOf(second), bytesOf(third)};
        client.failAfterBody = fails;
        client.headerBlock = ok + "\r\n";
        Text rawHeaders, error;
        std::string handed;
        int calls = 0;
        RequestArgs args;
        args.client = &client;
        args.rawHeaders = &rawHeaders;
        args.error = &error;
        args.bodyPieces = [&](std::string_view piece) {
            handed += piece;
            ++calls;
        };
        EXPECT_EQ(PageRequestText("http://h/", args), "");
        EXPECT_EQ(handed, first + second + third);
        EXPECT_GE(calls, 3);
        EXPECT_EQ(rawHeaders, fails ? "" : ok + "\r\n");
        EXPECT_EQ(error, fails ? "scripted failure" : "");
    }
}

}  // namespace
}  // namespace kivo
