// The relay between a page on 127.0.0.1 and sites on 127.0.0.1: what goes
// through, how it is adapted, and how streams flow and end.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "media/mp4_to_flv.h"
#include "relay/movie_relay.h"
#include "support/child_process.h"
#include "support/local_http_server.h"
#include "support/peer_tools.h"
#include "support/test_streams.h"
#include "support/wait.h"

namespace kivo {
namespace {

using namespace std::chrono_literals;

// An uncompressed movie's header (version 10, 16 bytes in all) and its rest.
const std::string movieBytes = std::string("FWS\x0a\x10\x00\x00\x00", 8) + "-movie-!";

// A site with a movie, a text, a cookie, a redirect, an echo of the request
// lines and an endless stream whose end it notes.
class RelaySite {
  public:
    RelaySite()
        : server_([this](httplib::Server& s) {
              s.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
                  ++requests_;
                  return httplib::Server::HandlerResponse::Unhandled;
              });
              s.Get("/crossdomain.xml", [this](const httplib::Request&, httplib::Response& res) {
                  const std::lock_guard lock(mutex_);
                  if (policy_.empty()) {
                      res.status = 404;
                  } else {
                      res.set_content(policy_, "text/x-cross-domain-policy");
                  }
              });
              s.Get("/movie.swf", [](const httplib::Request&, httplib::Response& res) {
                  res.set_content(movieBytes, "application/x-shockwave-flash");
              });
              s.Get("/data.txt", [](const httplib::Request&, httplib::Response& res) {
                  res.set_content("data", "text/plain");
              });
              s.Get("/cookie", [](const httplib::Request&, httplib::Response& res) {
                  res.set_header("Set-Cookie", "id=7; Path=/; HttpOnly");
                  res.set_content("c", "text/plain");
              });
              s.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
                  res.set_redirect(url("/movie.swf"), 302);
              });
              s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
                  std::string lines;
                  for (const auto& [name, value] : req.headers) {
                      lines += name + ": " + value + "\n";
                  }
                  res.set_content(lines, "text/plain");
              });
              s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
                  res.set_content("posted " + req.body, "text/plain");
              });
              s.Get("/clip.mp4", [this](const httplib::Request&, httplib::Response& res) {
                  const std::lock_guard lock(mutex_);
                  res.set_content(mp4_, "video/mp4");
              });
              s.Get("/stream", [this](const httplib::Request&, httplib::Response& res) {
                  streamOpen_ = true;
                  res.set_chunked_content_provider(
                      "video/x-flv",
                      [](std::size_t, httplib::DataSink& sink) {
                          std::this_thread::sleep_for(20ms);
                          return sink.write(std::string(1024, 'v').data(), 1024);
                      },
                      [this](bool) { streamOpen_ = false; });
              });
          }) {}

    std::string url(std::string_view path) const { return server_.url(path); }
    bool streamOpen() const { return streamOpen_; }
    // Every request the site received.
    int requests() const { return requests_; }
    // What "/crossdomain.xml" answers; none when empty.
    void setPolicy(std::string policy) {
        const std::lock_guard lock(mutex_);
        policy_ = std::move(policy);
    }

    // What "/clip.mp4" answers.
    void setMp4(std::string bytes) {
        const std::lock_guard lock(mutex_);
        mp4_ = std::move(bytes);
    }

  private:
    std::atomic<bool> streamOpen_{false};
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::string policy_;
    std::string mp4_;
    test::LocalHttpServer server_;
};

class MovieRelayTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(relay_.start());
        relay_.relayMovie(site_.url("/movie.swf"));
    }

    // The relay's host name and target for an address of the site.
    std::pair<std::string, std::string> relayed(std::string_view path) {
        const std::string address = relay_.relayAddress(site_.url(path));
        const std::size_t hostStart = address.find("://") + 3;
        const std::size_t pathStart = address.find('/', hostStart);
        return {address.substr(hostStart, pathStart - hostStart), address.substr(pathStart)};
    }

    httplib::Result get(std::string_view path, httplib::Headers headers = {}) {
        const auto [host, target] = relayed(path);
        headers.emplace("Host", host);
        return client().Get(target, headers);
    }

    httplib::Client client() {
        httplib::Client c("127.0.0.1", relay_.port());
        c.set_read_timeout(10, 0);
        return c;
    }

    RelaySite site_;
    MovieRelay relay_{MovieRelayOptions{}};
};

TEST_F(MovieRelayTest, AnAddressKeepsItsPathAndQueryUnderTheSitesName) {
    const std::string address = relay_.relayAddress(site_.url("/r/main.swf?topSid=7&a=%20b#frag"));
    EXPECT_TRUE(address.starts_with("http://")) << address;
    EXPECT_NE(
        address.find(".localhost:" + std::to_string(relay_.port()) + "/r/main.swf?topSid=7&a=%20b"),
        std::string::npos)
        << address;
    EXPECT_EQ(address.find("frag"), std::string::npos);
    EXPECT_EQ(relay_.relayAddress("file:///tmp/a.swf"), "");
    EXPECT_NE(relay_.relayAddress("http://player.kivo.test"), "");
}

TEST_F(MovieRelayTest, PassesTheSitesAnswer) {
    const auto movie = get("/movie.swf");
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->status, 200);
    EXPECT_EQ(movie->body, movieBytes);
    EXPECT_EQ(movie->get_header_value("Content-Type"), "application/x-shockwave-flash");

    const auto missing = get("/nothing-here");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    const auto [host, target] = relayed("/echo");
    const auto posted =
        client().Post(target, {{"Host", host}}, "a=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->body, "posted a=1");
}

TEST_F(MovieRelayTest, AnswersNoOtherHost) {
    for (const char* host : {"example.test", "localhost", "abc.localhost"}) {
        const auto answer = client().Get("/movie.swf", {{"Host", host}});
        ASSERT_TRUE(answer) << host;
        EXPECT_EQ(answer->status, 404) << host;
    }
}

TEST_F(MovieRelayTest, AdaptsWhatNamesTheSite) {
    // The redirect leads to the site's relayed address, which the page follows.
    const auto moved = get("/moved");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 302);
    EXPECT_EQ(moved->get_header_value("Location"), relay_.relayAddress(site_.url("/movie.swf")));

    // The relay keeps the site's cookie: the page never sees it, and its
    // own cookies (a script may set one for every relayed site) never go.
    const auto cookie = get("/cookie");
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->get_header_value("Set-Cookie"), "");

    // The site sees its own address as the referrer, and the page's lines.
    const auto echo = get("/echo", {{"Referer", relay_.relayAddress(site_.url("/movie.swf?x=1"))},
                                    {"Cookie", "page=1"},
                                    {"X-Own", "not forwarded"}});
    ASSERT_TRUE(echo);
    EXPECT_NE(echo->body.find("Referer: " + site_.url("/movie.swf?x=1")), std::string::npos)
        << echo->body;
    EXPECT_NE(echo->body.find("Cookie: id=7"), std::string::npos) << echo->body;
    EXPECT_EQ(echo->body.find("page=1"), std::string::npos) << echo->body;
    EXPECT_EQ(echo->body.find("X-Own"), std::string::npos) << echo->body;
}

// The page of a movie of another site (of a private address, as the
// relay's test sites are) asks: its content is shown, its data read only
// by the policy file, which is fetched once.
TEST_F(MovieRelayTest, AnotherSitesDataIsReadOnlyByItsPolicy) {
    for (const bool policy : {false, true}) {
        SCOPED_TRACE(policy ? "a policy names the movie's host" : "no policy");
        MovieRelay relay{MovieRelayOptions{}};
        ASSERT_TRUE(relay.start());
        relay.relayMovie("http://127.0.0.1:1/main.swf");
        std::string origin = relay.relayAddress("http://127.0.0.1:1/");
        origin.pop_back();
        site_.setPolicy(policy ? "<cross-domain-policy><allow-access-from domain=\"127.0.0.1\"/>"
                                 "</cross-domain-policy>"
                               : "");
        auto ask = [&](std::string_view path, const char* method = "GET") {
            const std::string address = relay.relayAddress(site_.url(path));
            const std::size_t hostStart = address.find("://") + 3;
            const std::size_t pathStart = address.find('/', hostStart);
            httplib::Client c("127.0.0.1", relay.port());
            const httplib::Headers lines{{"Host", address.substr(hostStart, pathStart - hostStart)},
                                         {"Origin", origin}};
            return std::string(method) == "POST"
                       ? c.Post(address.substr(pathStart), lines, "a=1", "text/plain")
                       : c.Get(address.substr(pathStart), lines);
        };
        const auto movie = ask("/movie.swf");
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->get_header_value("Access-Control-Allow-Origin"), origin);
        const auto data = ask("/data.txt");
        ASSERT_TRUE(data);
        EXPECT_EQ(data->get_header_value("Access-Control-Allow-Origin"), policy ? origin : "");
        const int before = site_.requests();
        const auto posted = ask("/echo", "POST");
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->status, policy ? 200 : 403);
        // Refused, it is not sent either; the policy is not asked for again.
        EXPECT_EQ(site_.requests(), before + (policy ? 1 : 0));
    }
}

// A movie of a public-looking host reaches nothing on this machine: the
// request is refused before anything is sent.
TEST_F(MovieRelayTest, AMovieOfAPublicHostReachesNoPrivateAddress) {
    relay_.relayMovie("http://player.kivo.test/main.swf");
    for (const char* path : {"/movie.swf", "/crossdomain.xml", "/stream"}) {
        const auto answer = get(path);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 403) << path;
        EXPECT_NE(answer->body.find("private network"), std::string::npos) << answer->body;
    }
    EXPECT_EQ(site_.requests(), 0);
    // The movie's own site, even at such an address, is its own.
    relay_.relayMovie(site_.url("/movie.swf"));
    const auto own = get("/movie.swf");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200);
}

// An endless stream arrives piece by piece; whoever ends it, the page or the
// program, ends the site's transfer too.
TEST_F(MovieRelayTest, AStreamFlowsAndEnds) {
    for (const bool programEnds : {false, true}) {
        SCOPED_TRACE(programEnds ? "the program ends it" : "the page leaves");
        std::atomic<std::size_t> received{0};
        std::atomic<bool> leave{false};
        const auto [host, target] = relayed("/stream");
        std::thread page([&, host = host, target = target] {
            httplib::Client c("127.0.0.1", relay_.port());
            c.Get(target, {{"Host", host}}, [&](const char*, std::size_t n) {
                received += n;
                return !leave.load();
            });
        });
        EXPECT_TRUE(test::waitUntil([&] { return received >= 20 * 1024; }, 5s));
        EXPECT_TRUE(site_.streamOpen());
        if (programEnds) {
            relay_.endTransfers();
        } else {
            leave = true;
        }
        EXPECT_TRUE(test::waitUntil([&] { return !site_.streamOpen(); }, 2s));
        leave = true;
        page.join();
    }
}

// An MP4 answer reaches the movie's NetStream as FLV made of it, as it
// arrives; the same file asked for otherwise (the browser's own video
// element, a page's script) passes as it came.
TEST_F(MovieRelayTest, AnMp4ReachesTheMoviesStreamAsFlv) {
    KIVO_REQUIRE_PEER_TOOL(!test::findProgram("ffmpeg").empty(), "ffmpeg (Debian package ffmpeg)");
    std::string why;
    const std::string mp4 = test::h264AacMp4({.seconds = 1}, why);
    ASSERT_FALSE(mp4.empty()) << why;
    site_.setMp4(mp4);
    std::string flv;
    media::Mp4ToFlv remuxer;
    remuxer.push(mp4, flv);
    ASSERT_TRUE(remuxer.remuxing()) << remuxer.passThroughReason();

    struct Row {
        const char* name;
        httplib::Headers headers;
        bool remuxed;
    };
    const Row rows[] = {
        {"the emulator's fetch", {{"Sec-Fetch-Dest", "empty"}, {"Sec-Fetch-Mode", "cors"}}, true},
        {"the browser's video element",
         {{"Sec-Fetch-Dest", "video"}, {"Sec-Fetch-Mode", "no-cors"}, {"Range", "bytes=0-"}},
         false},
        {"a request without fetch metadata", {}, false},
        {"a fetch of a range",
         {{"Sec-Fetch-Dest", "empty"}, {"Sec-Fetch-Mode", "cors"}, {"Range", "bytes=0-"}},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = get("/clip.mp4", row.headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, row.remuxed ? 200 : answer->status);
        if (row.remuxed) {
            EXPECT_EQ(answer->get_header_value("Content-Type"), "video/x-flv");
            EXPECT_FALSE(answer->has_header("Content-Length"));
            EXPECT_FALSE(answer->has_header("Accept-Ranges"));
            EXPECT_TRUE(answer->body == flv) << "not the FLV made of the file";
        } else {
            EXPECT_EQ(answer->get_header_value("Content-Type"), "video/mp4");
            EXPECT_TRUE(answer->body == mp4) << "not the file as it came";
        }
    }
}

}  // namespace
}  // namespace kivo
