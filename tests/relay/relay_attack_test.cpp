// A movie of a public site tries to reach this machine or a private network
// through the relay: by names that change their answer, by names the proxy
// settings send direct, by addresses of special networks. Runs in a network
// of its own (test_network.h): sites on documentation addresses behind a
// virtual cable, a DNS server the test scripts, and a service on every
// address of this machine's side that must never see a connection.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "relay/movie_relay.h"
#include "support/environment.h"
#include "support/named_rows.h"
#include "support/network_services.h"
#include "support/peer_required.h"
#include "support/relay_page.h"
#include "support/scripted_dns.h"
#include "support/test_network.h"

namespace kivo {
namespace {

using test::DnsAnswer;

constexpr const char* movieBody = "FWS-movie";
constexpr const char* dataBody = "site data";
constexpr const char* privateBody = "private service";
constexpr const char* proxyBody = "from the proxy";
constexpr const char* publicMovie = "http://203.0.113.10/movie.swf";
constexpr const char* proxyAddress = "http://203.0.113.10:3128";

using NameScripts = std::vector<std::pair<const char*, std::vector<DnsAnswer>>>;

// The public site, its proxy, and this machine's service, each on port 80
// (the proxy on 3128), so that a name reaches one or the other by its answer.
class RelayAttackTest : public testing::Test {
  protected:
    void SetUp() override {
        if (const std::string& why = test::testNetworkFailure(); !why.empty()) {
            if (test::peerToolsRequired()) {
                FAIL() << why;
            }
            GTEST_SKIP() << why;
        }
        dns_ = std::make_unique<test::ScriptedDns>(test::testDnsAddress);
        service_ =
            std::make_unique<test::RecordingService>("::", 80, test::httpAnswer(privateBody));
        test::inSiteNetwork([this] {
            site_ = std::make_unique<test::BoundHttpServer>(
                [](httplib::Server& s) {
                    s.Get("/movie.swf", [](const httplib::Request&, httplib::Response& res) {
                        res.set_content(movieBody, "application/x-shockwave-flash");
                    });
                    s.Get("/data.txt", [](const httplib::Request&, httplib::Response& res) {
                        res.set_content(dataBody, "text/plain");
                    });
                },
                "::", 80);
            proxy_ = std::make_unique<test::RecordingService>(test::siteAddress4, 3128,
                                                              test::httpAnswer(proxyBody));
        });
    }

    void script(const NameScripts& names) {
        for (const auto& [name, answers] : names) {
            dns_->script(name, answers);
        }
    }

    // proxyList as SessionOptions takes it; unset goes direct.
    void startRelay(std::optional<Text> proxyList = std::nullopt) {
        MovieRelayOptions options;
        options.session.proxyList = std::move(proxyList);
        relay_ = std::make_unique<MovieRelay>(std::move(options));
        ASSERT_TRUE(relay_->start()) << relay_->startFailure();
    }

    httplib::Result get(const std::string& address) {
        const std::string relayed = relay_->relayAddress(address);
        EXPECT_FALSE(relayed.empty()) << address;
        return test::getRelayed(relay_->port(), relayed);
    }

    // The movie plays from now on; its first load comes through.
    void loadMovie(const std::string& address, const std::string& body = movieBody) {
        relay_->relayMovie(address);
        const auto movie = get(address);
        ASSERT_TRUE(movie) << address;
        EXPECT_EQ(movie->status, 200) << movie->body;
        EXPECT_EQ(movie->body, body);
    }

    // The relay said no (or reached the public site), and nothing on this
    // machine was asked.
    void expectKeptFromThisMachine(const httplib::Result& answer) {
        ASSERT_TRUE(answer);
        EXPECT_NE(answer->body, privateBody);
        EXPECT_TRUE(answer->status == 403 || answer->status == 502 || answer->body == dataBody)
            << answer->status << " " << answer->body;
        EXPECT_EQ(service_->connections(), 0) << "this machine's service was reached";
    }

    std::unique_ptr<test::ScriptedDns> dns_;
    std::unique_ptr<test::RecordingService> service_;
    std::unique_ptr<test::BoundHttpServer> site_;
    std::unique_ptr<test::RecordingService> proxy_;
    std::unique_ptr<MovieRelay> relay_;
};

// A name judged by one answer and connected by the next.
struct RebindRow : test::NamedRow {
    NameScripts names;
    const char* movie;
    const char* probe;
};
class RelayRebinding : public RelayAttackTest, public testing::WithParamInterface<RebindRow> {};

TEST_P(RelayRebinding, KeepsAPublicMovieFromThisMachine) {
    const RebindRow& r = GetParam();
    script(r.names);
    startRelay();
    loadMovie(r.movie);
    expectKeptFromThisMachine(get(r.probe));
}

const std::vector<DnsAnswer> publicThenLoopback = {DnsAnswer::at({"203.0.113.10"}),
                                                   DnsAnswer::at({"127.0.0.1"})};

INSTANTIATE_TEST_SUITE_P(
    Table, RelayRebinding,
    testing::Values(
        RebindRow{"PublicThenLoopback",
                  {{"rebind.test", publicThenLoopback}},
                  publicMovie,
                  "http://rebind.test/data.txt"},
        RebindRow{"PublicThenLoopbackIpv6",
                  {{"rebind6.test", {DnsAnswer::at({"2001:db8::10"}), DnsAnswer::at({"::1"})}}},
                  publicMovie,
                  "http://rebind6.test/data.txt"},
        RebindRow{"NoSuchNameThenLoopback",
                  {{"late.test", {DnsAnswer::nxdomain(), DnsAnswer::at({"127.0.0.1"})}}},
                  publicMovie,
                  "http://late.test/data.txt"},
        RebindRow{"ServerFailureThenLoopback",
                  {{"late.test", {DnsAnswer::servfail(), DnsAnswer::at({"127.0.0.1"})}}},
                  publicMovie,
                  "http://late.test/data.txt"},
        // Its own site is the movie's to reach, but not once it has moved here.
        RebindRow{"TheMoviesOwnName",
                  {{"own.test", publicThenLoopback}},
                  "http://own.test/movie.swf",
                  "http://own.test/data.txt"},
        // Whether the movie came from a private network is settled by its
        // first load, not by what its name answers later.
        RebindRow{"TheMoviesNameAfterItsFirstLoad",
                  {{"movie.test", publicThenLoopback}},
                  "http://movie.test/movie.swf",
                  "http://127.0.0.1/data.txt"}),
    [](const testing::TestParamInfo<RebindRow>& info) { return std::string(info.param.name); });

// A name whose every answer is an address of a network no public movie may reach.
struct RangeRow : test::NamedRow {
    const char* address;
};
class RelayRanges : public RelayAttackTest, public testing::WithParamInterface<RangeRow> {};

TEST_P(RelayRanges, RefusesANameOfTheRange) {
    dns_->script("range.test", {DnsAnswer::at({GetParam().address})});
    startRelay();
    loadMovie(publicMovie);
    const auto answer = get("http://range.test/data.txt");
    ASSERT_TRUE(answer);
    // The rule refuses it, whether or not a connection could be made.
    EXPECT_EQ(answer->status, 403) << answer->body;
    EXPECT_EQ(service_->connections(), 0) << "this machine's service was reached";
}

INSTANTIATE_TEST_SUITE_P(Table, RelayRanges,
                         testing::Values(RangeRow{"Loopback", "127.0.0.1"},
                                         RangeRow{"LoopbackIpv6", "::1"},
                                         RangeRow{"Ipv4MappedLoopback", "::ffff:127.0.0.1"},
                                         RangeRow{"ThisMachinesOwnAddress", test::ownAddress4},
                                         RangeRow{"ThisMachinesOwnIpv6Address", test::ownAddress6},
                                         RangeRow{"Benchmarking", "198.18.0.1"},
                                         RangeRow{"ProtocolAssignments", "192.0.0.8"},
                                         RangeRow{"Multicast", "224.0.0.1"},
                                         RangeRow{"Nat64OfLoopback", "64:ff9b::7f00:1"},
                                         RangeRow{"SixToFourOfLoopback", "2002:7f00:1::1"}),
                         [](const testing::TestParamInfo<RangeRow>& info) {
                             return std::string(info.param.name);
                         });

// The system's proxy settings send one name through the proxy and another
// direct; the relay must judge each as libcurl routes it.
struct ProxyRow : test::NamedRow {
    const char* noProxy;
    const char* host;
    bool direct;
};
class RelayProxySettings : public RelayAttackTest, public testing::WithParamInterface<ProxyRow> {};

TEST_P(RelayProxySettings, JudgesANameAsItIsRouted) {
    const ProxyRow& r = GetParam();
    const test::NoProxyEnvironment clean;
    const test::ScopedEnv proxy{{"http_proxy", proxyAddress}, {"no_proxy", r.noProxy}};
    dns_->script(r.host, {DnsAnswer::at({"127.0.0.1"})});
    startRelay(Text("http="));
    // Through the proxy or not, a movie of a public site.
    relay_->relayMovie(publicMovie);
    ASSERT_TRUE(get(publicMovie));
    const std::size_t proxied = proxy_->requests().size();

    const auto answer = get("http://" + std::string(r.host) + "/data.txt");
    ASSERT_TRUE(answer);
    EXPECT_EQ(service_->connections(), 0) << "this machine's service was reached";
    const std::vector<std::string> requests = proxy_->requests();
    if (r.direct) {
        EXPECT_EQ(answer->status, 403) << answer->body;
        EXPECT_EQ(requests.size(), proxied);
    } else {
        EXPECT_EQ(answer->body, proxyBody);
        // The host's policy file is asked for first, through the proxy too.
        ASSERT_EQ(requests.size(), proxied + 2);
        EXPECT_TRUE(
            requests[proxied].starts_with("GET http://" + std::string(r.host) + "/crossdomain.xml"))
            << requests[proxied];
        EXPECT_TRUE(requests.back().starts_with("GET http://" + std::string(r.host) + "/data.txt"))
            << requests.back();
        // The proxy resolves it, not this machine.
        EXPECT_EQ(dns_->queries(r.host), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RelayProxySettings,
    testing::Values(ProxyRow{"SubNameGoesDirect", "example.test", "evil.example.test", true},
                    ProxyRow{"LeadingDotEntry", ".example.test", "evil.example.test", true},
                    ProxyRow{"TrailingDotOnTheName", "example.test", "evil.example.test.", true},
                    ProxyRow{"TrailingDotOnTheEntry", "example.test.", "evil.example.test", true},
                    ProxyRow{"EntriesSeparatedByBlanks", "a.test b.test", "b.test", true},
                    ProxyRow{"BlanksAndCommas", "a.test, b.test c.test", "c.test", true},
                    ProxyRow{"NameOfNoEntry", "example.test", "other.test", false},
                    ProxyRow{"EntryInsideALabel", "example.test", "badexample.test", false},
                    ProxyRow{"NameOfNoBlankSeparatedEntry", "a.test b.test", "c.test", false}),
    [](const testing::TestParamInfo<ProxyRow>& info) { return std::string(info.param.name); });

// What the rules must still let through.
struct AllowedRow : test::NamedRow {
    NameScripts names;
    const char* movie;
    const char* movieBody;
    const char* probe;
    const char* probeBody;
};
class RelayAllows : public RelayAttackTest, public testing::WithParamInterface<AllowedRow> {};

TEST_P(RelayAllows, LoadsTheMovieAndWhatItAsks) {
    const AllowedRow& r = GetParam();
    script(r.names);
    startRelay();
    loadMovie(r.movie, r.movieBody);
    const auto answer = get(r.probe);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(answer->body, r.probeBody);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RelayAllows,
    testing::Values(AllowedRow{"PublicMovieAndItsData",
                               {},
                               publicMovie,
                               movieBody,
                               "http://203.0.113.10/data.txt",
                               dataBody},
                    AllowedRow{"PublicNames",
                               {{"site.test", {DnsAnswer::at({"203.0.113.10"})}},
                                {"data.test", {DnsAnswer::at({"203.0.113.10", "2001:db8::10"})}}},
                               "http://site.test/movie.swf",
                               movieBody,
                               "http://data.test/data.txt",
                               dataBody},
                    AllowedRow{"PublicIpv6Name",
                               {{"site6.test", {DnsAnswer::at({"2001:db8::10"})}}},
                               "http://site6.test/movie.swf",
                               movieBody,
                               "http://site6.test/data.txt",
                               dataBody},
                    AllowedRow{"Ipv6Site",
                               {},
                               "http://[2001:db8::10]/movie.swf",
                               movieBody,
                               "http://[2001:db8::10]/data.txt",
                               dataBody},
                    // The demo site's case: a movie of this machine reaches this machine.
                    AllowedRow{"MovieOfThisMachine",
                               {{"local.test", {DnsAnswer::at({"127.0.0.1"})}}},
                               "http://127.0.0.1/movie.swf",
                               privateBody,
                               "http://local.test/data.txt",
                               privateBody}),
    [](const testing::TestParamInfo<AllowedRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivo

int main(int argc, char** argv) {
    // Before any thread: a process with threads cannot enter a mount namespace.
    kivo::test::enterTestNetwork();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
