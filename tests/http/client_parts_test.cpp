// The pieces the curl client is assembled from: the proxy choice, the
// request address and the header block of the final response.
#include <gtest/gtest.h>

#include "http/curl_header_lines.h"
#include "http/header_list.h"
#include "http/proxy_list.h"
#include "http/raw_header_block.h"
#include "http/request_target.h"
#include "support/named_rows.h"

namespace kivo {
namespace {

struct ProxyRow : test::NamedRow {
    std::optional<Text> list;
    bool secure;
    ProxyRoute route;
    const char* server;
};
class HttpChooseProxy : public testing::TestWithParam<ProxyRow> {};

TEST_P(HttpChooseProxy, FollowsTheList) {
    const ProxyRow& r = GetParam();
    const ProxyChoice c = chooseProxy(r.list, r.secure);
    EXPECT_EQ(c.route, r.route);
    EXPECT_EQ(c.server, r.server);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpChooseProxy,
    testing::Values(
        ProxyRow{"Absent", std::nullopt, false, ProxyRoute::direct, ""},
        ProxyRow{"NamesNoServer", "http=", false, ProxyRoute::systemSettings, ""},
        ProxyRow{"NamesNoServerHttps", "http=", true, ProxyRoute::systemSettings, ""},
        ProxyRow{"HttpEntryForHttp", "http=127.0.0.1:3128", false, ProxyRoute::server,
                 "127.0.0.1:3128"},
        ProxyRow{"HttpEntryLeavesHttpsDirect", "http=127.0.0.1:3128", true, ProxyRoute::direct, ""},
        ProxyRow{"BareEntryForAll", "127.0.0.1:3128", true, ProxyRoute::server, "127.0.0.1:3128"},
        ProxyRow{"SchemeEntryWins", "a:1 https=b:2", true, ProxyRoute::server, "b:2"},
        ProxyRow{"SemicolonSeparated", "http=a:1;https=b:2", false, ProxyRoute::server, "a:1"},
        ProxyRow{"SchemeAnyCase", "HTTP=a:1", false, ProxyRoute::server, "a:1"}),
    [](const testing::TestParamInfo<ProxyRow>& info) { return std::string(info.param.name); });

struct AddressRow : test::NamedRow {
    bool secure;
    const char* host;
    int port;
    std::string path;
    std::optional<Text> address;
};
class HttpRequestAddress : public testing::TestWithParam<AddressRow> {};

TEST_P(HttpRequestAddress, IsBuiltOrRefused) {
    const AddressRow& r = GetParam();
    EXPECT_EQ(requestAddress(r.secure, r.host, r.port, r.path), r.address);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpRequestAddress,
    testing::Values(
        AddressRow{"Plain", false, "127.0.0.1", 8080, "/a?b=1", "http://127.0.0.1:8080/a?b=1"},
        AddressRow{"DefaultHttpPort", false, "h1.h2", 80, "/", "http://h1.h2/"},
        AddressRow{"DefaultHttpsPort", true, "h1.h2", 443, "/x", "https://h1.h2/x"},
        AddressRow{"PortZeroMeansDefault", true, "h1.h2", 0, "/", "https://h1.h2/"},
        AddressRow{"Ipv6", false, "[::1]", 81, "/", "http://[::1]:81/"},
        AddressRow{"PortTooLarge", false, "h1.h2", 65536, "/", std::nullopt},
        AddressRow{"NegativePort", false, "h1.h2", -1, "/", std::nullopt},
        AddressRow{"BlankInHost", false, " https", 0, "//h1.h2/x", std::nullopt},
        AddressRow{"UserInHost", false, "user@evil.test", 80, "/", std::nullopt},
        AddressRow{"SlashInHost", false, "a/b", 80, "/", std::nullopt},
        AddressRow{"EmptyHost", false, "", 80, "/", std::nullopt},
        AddressRow{"UnsafePathBytes", false, "h", 80, "/a b\"\xd2\xfd", "http://h/a%20b%22%D2%FD"},
        AddressRow{"PathWithoutSlash", false, "h", 80, "x", "http://h/x"}),
    [](const testing::TestParamInfo<AddressRow>& info) { return std::string(info.param.name); });

// The entries that keep libcurl's own lines off the wire when the caller
// writes none of them.
const std::vector<Text> ownLinesOff = {"Accept:", "Accept-Encoding:", "Expect:", "Content-Type:"};

std::vector<Text> plus(std::vector<Text> entries, const std::vector<Text>& more) {
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

TEST(HttpHeaderList, CarriesEveryLineAsWritten) {
    struct {
        const char* name;
        std::string text;
        std::vector<Text> entries;
    } rows[] = {
        {"PlainLines", "A: 1\r\nB: 2", plus({"A: 1", "B: 2"}, ownLinesOff)},
        // Lines libcurl would drop or rewrite ride in the entry before them...
        {"OddLinesAfterAPlainOne", "A: 1\r\nX-Empty:\r\nNoColon\r\nX-Semi;\r\nB: 2",
         plus({"A: 1\r\nX-Empty:\r\nNoColon\r\nX-Semi;", "B: 2"}, ownLinesOff)},
        // Empty lines before any that can lead go alone, as "Name;".
        {"EmptyLinesFirst", "X-Empty:\r\nUser-Agent:\r\nX-Last: 1\r\nNoColon\r\nX-Semi; a",
         plus({"X-Empty;", "User-Agent;", "X-Last: 1\r\nNoColon\r\nX-Semi; a"}, ownLinesOff)},
        // libcurl 8 would move a Connection entry and cut what rides in it.
        {"ConnectionRidesAlong", "A: 1\r\nConnection: close\r\nB: 2",
         plus({"A: 1\r\nConnection: close", "B: 2"}, ownLinesOff)},
        {"ConnectionFirstGoesAlone", "Connection: close\r\nB: 2",
         plus({"Connection: close", "B: 2"}, ownLinesOff)},
        // The value must stand on the colon's own line.
        {"ValueOnTheNextLineOnly", "A: 1\r\nX:\r\n\tv", plus({"A: 1\r\nX:\r\n\tv"}, ownLinesOff)},
        {"BlankValueKeepsItsBlanks",
         "A: 1\r\nX-Blank:   ", plus({"A: 1\r\nX-Blank:   "}, ownLinesOff)},
        // A caller's line of a name libcurl also sends, hidden from it inside
        // another entry, still replaces libcurl's.
        {"HiddenAgent", "X: 1\r\nNoColon\r\nUser-Agent:\r\nHost;",
         plus({"X: 1\r\nNoColon\r\nUser-Agent:\r\nHost;"},
              plus(ownLinesOff, {"User-Agent:", "Host:"}))},
        {"WrittenAcceptIsNotRemoved",
         "Accept: text/html\r\naccept-encoding: gzip",
         {"Accept: text/html", "accept-encoding: gzip", "Expect:", "Content-Type:"}},
        {"EmptyAndBlankLinesLeftOut", "\r\nA: 1\r\n\r\n  \r\n\tB: 2\n\nC: 3",
         plus({"A: 1", "\tB: 2", "C: 3"}, ownLinesOff)},
        {"EndsAtZeroByte", std::string("A: 1\r\nB: 2\0\r\nC: 3", 17),
         plus({"A: 1", "B: 2"}, ownLinesOff)},
        {"OnlyEmptyLines",
         "Referer:\r\nAccept:",
         {"Referer;", "Accept;", "Accept-Encoding:", "Expect:", "Content-Type:"}},
        {"Empty", "", ownLinesOff},
    };
    for (const auto& r : rows) {
        const HeaderListPlan plan = planHeaderList(r.text);
        EXPECT_EQ(plan.problem, "") << r.name;
        EXPECT_EQ(plan.entries, r.entries) << r.name;
        for (const Text& entry : plan.entries) {
            const bool alone = entry.find('\r') == Text::npos;
            const bool removalOrEmpty = alone && (entry.ends_with(':') || entry.ends_with(';'));
            EXPECT_TRUE(removalOrEmpty || sentAsWritten(entry)) << r.name << " " << entry;
        }
    }
}

TEST(HttpHeaderList, RefusesWhatCannotBeSentAsWritten) {
    for (const char* text : {": starts with a colon\r\nA: 1", "X:   ", "NoColon", "NoColon\r\nA: 1",
                             "X;\r\nA: 1", "X:\r\n\tv"}) {
        const HeaderListPlan plan = planHeaderList(text);
        EXPECT_TRUE(plan.entries.empty()) << text;
        EXPECT_NE(plan.problem.find("cannot be sent as written"), Text::npos) << text;
    }
}

TEST(HttpCurlHeaderLines, TheAgentLosesWhatWouldEndItsLine) {
    struct {
        const char* name;
        std::string agent;
        const char* wire;
    } rows[] = {
        {"Plain", "Foo/1 (x; y)", "Foo/1 (x; y)"},
        {"CrLfStartsNoLine", "Foo/1\r\nX-Injected: 1", "Foo/1X-Injected: 1"},
        {"LoneCr", "Foo\r/1", "Foo/1"},
        {"LoneLf", "Foo\n/1", "Foo/1"},
        {"ZeroByteCutsNothing", std::string("Foo\0/1", 6), "Foo/1"},
        {"OnlyBreaks", "\r\n\r\n", ""},
        {"TabsAndGbkStay", "A\tB \xd6\xd0", "A\tB \xd6\xd0"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(wireSafeAgent(r.agent), r.wire) << r.name;
    }
}

TEST(HttpCurlHeaderLines, TheListHoldsTheEntriesInOrder) {
    const std::vector<Text> entries = {"A: 1", "NoColon\r\nB: 2", "Accept:"};
    const CurlSlist list = makeCurlSlist(entries);
    std::vector<Text> held;
    for (const curl_slist* item = list.get(); item != nullptr; item = item->next) {
        held.emplace_back(item->data);
    }
    EXPECT_EQ(held, entries);
    EXPECT_EQ(makeCurlSlist({}), nullptr);
}

Text blockOf(std::initializer_list<const char*> lines) {
    RawHeaderBlock block;
    for (const char* line : lines) {
        block.addLine(line);
    }
    return block.text();
}

TEST(HttpRawHeaderBlock, KeepsTheLastResponseOnly) {
    struct {
        const char* name;
        std::initializer_list<const char*> lines;
        const char* text;
    } rows[] = {
        {"Single", {"HTTP/1.1 200 OK\r\n", "A: 1\r\n", "\r\n"}, "HTTP/1.1 200 OK\r\nA: 1\r\n\r\n"},
        {"InterimFirst",
         {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
         "HTTP/1.1 200 OK\r\n\r\n"},
        {"RedirectFollowed",
         {"HTTP/1.1 302 Found\r\n", "Location: /b\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "B: 2\r\n",
          "\r\n"},
         "HTTP/1.1 200 OK\r\nB: 2\r\n\r\n"},
        {"TrailersIgnored",
         {"HTTP/1.1 200 OK\r\n", "\r\n", "X-Trailer: t\r\n", "\r\n"},
         "HTTP/1.1 200 OK\r\n\r\n"},
        {"BareLineFeeds", {"HTTP/1.1 200 OK\n", "A: 1\n", "\n"}, "HTTP/1.1 200 OK\r\nA: 1\r\n\r\n"},
        {"Incomplete", {"HTTP/1.1 200 OK\r\n", "A: 1\r\n"}, ""},
        {"NoStatusLine", {"A: 1\r\n", "\r\n"}, ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(blockOf(r.lines), r.text) << r.name;
    }
}

}  // namespace
}  // namespace kivo
