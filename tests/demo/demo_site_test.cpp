// The demo site answers on 127.0.0.1 both directly and as the HTTP proxy for
// the site and player hosts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo/demo_page.h"
#include "demo/demo_site.h"
#include "demo/player_page.h"
#include "scan/room_constants.h"
#include "support/wait.h"
#include "text/codepage.h"

namespace kivo {
namespace {

class DemoSiteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DemoSiteOptions options;
        options.homePage = demoHomePage();
        options.log = [this](std::string_view line) {
            const std::lock_guard lock(logMutex_);
            log_.emplace_back(line);
        };
        site_ = std::make_unique<DemoSite>(std::move(options));
        port_ = site_->start();
        ASSERT_GT(port_, 0);
    }

    // A client that sends every request to the demo site as its proxy, so
    // the request line carries the whole URL.
    httplib::Result getThroughProxy(const std::string& host, const std::string& pathAndQuery) {
        httplib::Client client(host, 80);
        client.set_proxy("127.0.0.1", port_);
        return client.Get(pathAndQuery.c_str());
    }

    httplib::Result getDirect(const std::string& pathAndQuery) {
        httplib::Client client("127.0.0.1", port_);
        return client.Get(pathAndQuery.c_str());
    }

    std::vector<std::string> log() {
        const std::lock_guard lock(logMutex_);
        return log_;
    }

    std::mutex logMutex_;
    std::vector<std::string> log_;
    // Last, so that it stops (and stops logging) before the log goes away.
    std::unique_ptr<DemoSite> site_;
    int port_ = 0;
};

const std::string player = std::string(demoPlayerPath);

TEST_F(DemoSiteTest, AnswersDirectlyAndAsProxy) {
    struct Case {
        const char* what;
        bool proxy;
        std::string host;  // for proxied requests
        std::string target;
        int status;
        std::string contentType;
        std::string bodyHas;  // UTF-8 text (or movie) the (decoded) body must contain
    };
    const std::string site = siteHost;
    const std::string playerName = playerHost;
    const std::string html = "text/html; charset=";
    const std::string flash(flashContentType);
    const Case cases[] = {
        {"home page, direct", false, "", "/", 200, html + "gbk", "热门直播"},
        {"home page, proxied", true, site, "/", 200, html + "gbk", "热门直播"},
        {"player, proxied", true, playerName,
         player + "?type=veltrano&topSid=731&subSid=731&newtuna=1&referer=", 200, flash,
         demoPlayerMovie("731")},
        {"player, direct", false, "", player + "?topSid=45", 200, flash, demoPlayerMovie("45")},
        {"player with markup for a room", true, playerName, player + "?topSid=%3Cb%3E", 200, flash,
         demoPlayerMovie("<b>")},
        {"player without a room", true, playerName, player + "?type=veltrano", 400, "", ""},
        {"player path on the site host", true, site, player + "?topSid=1", 404, "", ""},
        {"home page on the player host", true, playerName, "/", 404, "", ""},
        {"unknown host", true, "example.test", "/", 404, "", ""},
        {"unknown path", true, site, "/index.php", 404, "", ""},
        {"live stream of a room with a letter", true, playerName, "/live/73a.flv", 404, "", ""},
        {"live stream without a room", true, playerName, "/live/.flv", 404, "", ""},
        {"live stream of a 13-digit room", true, playerName, "/live/1234567890123.flv", 404, "",
         ""},
        {"live stream of a signed room", true, playerName, "/live/+1.flv", 404, "", ""},
        {"live stream in another format", true, playerName, "/live/731.mp4", 404, "", ""},
        {"live stream below the room", true, playerName, "/live/731.flv/x", 404, "", ""},
        {"live stream on the site host", true, site, "/live/731.flv", 404, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto res = c.proxy ? getThroughProxy(c.host, c.target) : getDirect(c.target);
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status);
        if (c.status != 200) {
            continue;
        }
        EXPECT_EQ(res->get_header_value("Content-Type"), c.contentType);
        const std::string body = c.contentType.ends_with("gbk") ? gbkToUtf8(res->body) : res->body;
        EXPECT_NE(body.find(c.bodyHas), std::string::npos);
        EXPECT_EQ(body.find("<b>"), std::string::npos);
    }
}

// A proxied request line carries the whole URL; its host decides, whatever
// the Host header says.
TEST_F(DemoSiteTest, AbsoluteTargetNamesTheHost) {
    httplib::Client client(siteHost, 80);
    client.set_proxy("127.0.0.1", port_);
    const auto res = client.Get("/", httplib::Headers{{"Host", "example.test"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(DemoSiteTest, ServesTheHomePageUnchanged) {
    const auto res = getThroughProxy(siteHost, "/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, demoHomePage());
}

// Rooms come and go while the site runs: a hidden room's markers leave the
// page (all of them: 731 is listed twice), the others stay.
TEST_F(DemoSiteTest, RoomsComeAndGoWhileItRuns) {
    auto markers = [this](const std::string& sid) {
        const auto res = getThroughProxy(std::string(siteHost), "/");
        const std::string marker = "data-sid=\"" + sid + "\"";
        std::size_t count = 0;
        for (auto at = res->body.find(marker); at != std::string::npos;
             at = res->body.find(marker, at + 1)) {
            ++count;
        }
        return count;
    };
    ASSERT_EQ(markers("731"), 2u);
    const std::size_t others = markers("45");
    auto hide = getThroughProxy(std::string(siteHost), "/demo/hide?sid=731");
    ASSERT_TRUE(hide);
    EXPECT_EQ(hide->status, 200);
    EXPECT_EQ(markers("731"), 0u);
    EXPECT_EQ(markers("45"), others);
    EXPECT_EQ(getThroughProxy(std::string(siteHost), "/demo/show?sid=731")->status, 200);
    EXPECT_EQ(markers("731"), 2u);

    site_->hideRoom("731");
    EXPECT_EQ(markers("731"), 0u);
    site_->showRoom("731");
    EXPECT_EQ(markers("731"), 2u);
    site_->setHomePage("<p data-sid=\"9\" data-ssid=\"9\" data-uid=\"9\"></p>");
    EXPECT_EQ(markers("9"), 1u);
    EXPECT_EQ(markers("731"), 0u);

    for (const char* bad :
         {"/demo/hide", "/demo/hide?sid=", "/demo/hide?sid=7a", "/demo/show?sid=1234567890123"}) {
        EXPECT_EQ(getThroughProxy(std::string(siteHost), bad)->status, 400) << bad;
    }
}

TEST_F(DemoSiteTest, LogsOneLinePerRequestWithHostAndStatus) {
    ASSERT_TRUE(getThroughProxy(siteHost, "/"));
    ASSERT_TRUE(getThroughProxy(siteHost, "/nothing%0Ahere"));
    ASSERT_TRUE(getDirect(player + "?topSid=9"));
    // The logger runs after the response is sent.
    test::waitUntil([this] { return log().size() >= 3; }, std::chrono::seconds(10));
    // Requests on separate connections may be logged in either order.
    std::vector<std::string> lines = log();
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected = {
        "GET " + siteHost + "/ 200",
        "GET " + siteHost + "/nothing?here 404",
        "GET 127.0.0.1" + player + "?topSid=9 200",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

// Reads a live stream on a thread of its own, as a player would, until told
// to close or the server ends it.
class StreamReader {
  public:
    using Clock = std::chrono::steady_clock;

    StreamReader(int port, std::string path, httplib::Headers headers = {}) {
        thread_ = std::thread([this, port, path = std::move(path), headers = std::move(headers)] {
            httplib::Client client("127.0.0.1", port);
            client.Get(
                path, headers,
                [this](const httplib::Response& res) {
                    const std::lock_guard lock(mutex_);
                    head_ = res;
                    return true;
                },
                [this](const char* data, std::size_t size) {
                    const std::lock_guard lock(mutex_);
                    if (bytes_.empty()) {
                        firstByte_ = Clock::now();
                    }
                    bytes_.append(data, size);
                    // Refusing a piece makes the client drop the connection.
                    return !closing_;
                });
            finished_ = true;
        });
    }
    ~StreamReader() {
        close();
        thread_.join();
    }
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Hangs up when the next piece arrives.
    void close() {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    bool finished() const { return finished_; }
    std::string bytes() const {
        const std::lock_guard lock(mutex_);
        return bytes_;
    }
    Clock::time_point firstByte() const {
        const std::lock_guard lock(mutex_);
        return firstByte_;
    }
    // Status and headers, once they have come.
    httplib::Response head() const {
        const std::lock_guard lock(mutex_);
        return head_;
    }

  private:
    mutable std::mutex mutex_;
    httplib::Response head_;
    std::string bytes_;
    Clock::time_point firstByte_;
    bool closing_ = false;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// The timestamps of the whole video tags in the FLV bytes (after the 13
// bytes of file header), in order.
std::vector<std::uint32_t> videoTimestamps(const std::string& flv) {
    std::vector<std::uint32_t> out;
    const auto byte = [&flv](std::size_t i) { return std::uint32_t(std::uint8_t(flv[i])); };
    std::size_t at = 13;
    while (at + 11 <= flv.size()) {
        const std::uint32_t size = byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        if (at + 11 + size + 4 > flv.size()) {
            break;
        }
        if (byte(at) == 9) {
            out.push_back(byte(at + 7) << 24 | byte(at + 4) << 16 | byte(at + 5) << 8 |
                          byte(at + 6));
        }
        at += 11 + size + 4;
    }
    return out;
}

const std::string flvHeader("FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13);

TEST_F(DemoSiteTest, LiveStreamStartsAtOnceThenKeepsItsPace) {
    StreamReader reader(port_, "/live/731.flv");
    ASSERT_TRUE(
        test::waitUntil([&] { return reader.bytes().size() >= 13; }, std::chrono::seconds(5)));
    EXPECT_EQ(reader.bytes().substr(0, 13), flvHeader);
    const httplib::Response head = reader.head();
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.get_header_value("Content-Type"), "video/x-flv");
    EXPECT_EQ(head.get_header_value("Cache-Control"), "no-store");
    EXPECT_FALSE(head.has_header("Content-Length"));

    // Frames come at 12 a second after a head start of two: frame 14 is due
    // a second after the first. Sent as fast as made, they would all be
    // there at once.
    constexpr std::size_t frames = 15;
    ASSERT_TRUE(test::waitUntil([&] { return videoTimestamps(reader.bytes()).size() >= frames; },
                                std::chrono::seconds(10)));
    EXPECT_GE(StreamReader::Clock::now() - reader.firstByte(), std::chrono::milliseconds(800));
    const std::vector<std::uint32_t> timestamps = videoTimestamps(reader.bytes());
    for (std::size_t k = 0; k < frames; ++k) {
        EXPECT_EQ(timestamps[k], k * 1000 / 12) << "frame " << k;
    }
}

// A stream has no ranges: a Range header gets the stream from its start.
TEST_F(DemoSiteTest, LiveStreamIgnoresRanges) {
    StreamReader reader(port_, "/live/731.flv", {{"Range", "bytes=100-199"}});
    ASSERT_TRUE(
        test::waitUntil([&] { return reader.bytes().size() >= 13; }, std::chrono::seconds(5)));
    EXPECT_EQ(reader.head().status, 200);
    EXPECT_EQ(reader.bytes().substr(0, 13), flvHeader);
}

// HTTP/1.0 knows no chunked bodies: the stream comes as it is, ended by the
// end of the connection.
TEST_F(DemoSiteTest, LiveStreamToAnHttp10Client) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /live/731.flv HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    std::string received;
    bool closed = false;
    const auto headEnd = [&received] { return received.find("\r\n\r\n"); };
    test::waitUntil(
        [&] {
            pollfd p{fd, POLLIN, 0};
            char buffer[4096];
            if (poll(&p, 1, 10) == 1) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                closed = n <= 0;
                received.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            }
            return closed ||
                   (headEnd() != std::string::npos && received.size() >= headEnd() + 4 + 13);
        },
        std::chrono::seconds(5));
    close(fd);
    ASSERT_NE(headEnd(), std::string::npos) << received;
    const std::string head = received.substr(0, headEnd());
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 ")) << head;
    EXPECT_EQ(head.find("chunked"), std::string::npos) << head;
    EXPECT_EQ(received.substr(headEnd() + 4, 13), flvHeader);
}

TEST_F(DemoSiteTest, LiveStreamEndsWhenTheClientGoes) {
    StreamReader reader(port_, "/live/731.flv");
    ASSERT_TRUE(test::waitUntil([&] { return !videoTimestamps(reader.bytes()).empty(); },
                                std::chrono::seconds(5)));
    // While it plays, the log says it began and nothing more (scripts wait
    // for that line to know a room's stream is playing).
    EXPECT_EQ(log(), std::vector<std::string>{"streaming 127.0.0.1/live/731.flv"});
    reader.close();
    ASSERT_TRUE(test::waitUntil([&] { return reader.finished(); }, std::chrono::seconds(5)));
    // The site logs a stream once it has stopped sending it.
    const std::string line = "GET 127.0.0.1/live/731.flv 200";
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const auto lines = log();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        },
        std::chrono::seconds(2)));
}

// More streams than cpp-httplib's own thread pool has threads on a small
// machine, and still the home page answers; stopping the site ends them all
// at once.
TEST_F(DemoSiteTest, ManyLiveStreamsLeaveRoomForRequestsAndStopPromptly) {
    std::vector<std::unique_ptr<StreamReader>> readers;
    for (const char* room : {"0", "1", "2", "3", "4", "5", "6", "7", "999999999999"}) {
        readers.push_back(
            std::make_unique<StreamReader>(port_, "/live/" + std::string(room) + ".flv"));
    }
    const auto allStreaming = [&] {
        return std::all_of(readers.begin(), readers.end(),
                           [](const auto& r) { return !videoTimestamps(r->bytes()).empty(); });
    };
    ASSERT_TRUE(test::waitUntil(allStreaming, std::chrono::seconds(10)));
    const auto home = getDirect("/");
    ASSERT_TRUE(home) << httplib::to_string(home.error());
    EXPECT_EQ(home->status, 200);

    const auto before = std::chrono::steady_clock::now();
    site_->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return std::all_of(readers.begin(), readers.end(),
                               [](const auto& r) { return r->finished(); });
        },
        std::chrono::seconds(5)));
}

TEST(DemoSiteLiveStreams, RefusedBeyondTheLimitUntilOneEnds) {
    DemoSiteOptions options;
    options.homePage = demoHomePage();
    options.maxLiveStreams = 1;
    std::mutex logMutex;
    int started = 0;
    options.log = [&](std::string_view line) {
        const std::lock_guard lock(logMutex);
        started += line.starts_with("streaming ") ? 1 : 0;
    };
    const auto startedCount = [&] {
        const std::lock_guard lock(logMutex);
        return started;
    };
    DemoSite site(std::move(options));
    const int port = site.start();
    ASSERT_GT(port, 0);
    // The status of a stream request; the client hangs up once it has it.
    const auto streamStatus = [port] {
        int status = 0;
        httplib::Client client("127.0.0.1", port);
        client.Get(
            "/live/2.flv",
            [&status](const httplib::Response& res) {
                status = res.status;
                return false;
            },
            [](const char*, std::size_t) { return true; });
        return status;
    };
    {
        StreamReader first(port, "/live/1.flv");
        ASSERT_TRUE(
            test::waitUntil([&] { return !first.bytes().empty(); }, std::chrono::seconds(5)));
        EXPECT_EQ(streamStatus(), 503);
        // Only the stream that was sent is logged as begun.
        EXPECT_EQ(startedCount(), 1);
    }
    EXPECT_TRUE(test::waitUntil([&] { return streamStatus() == 200; }, std::chrono::seconds(5)));
}

TEST_F(DemoSiteTest, StartsOnceAndStopsCleanly) {
    EXPECT_EQ(site_->start(), -1);
    site_->stop();
    EXPECT_FALSE(getDirect("/"));
    site_->stop();
}

}  // namespace
}  // namespace kivo
