// The demo site answers on 127.0.0.1 both directly and as the HTTP proxy for
// the site and player hosts.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo/demo_page.h"
#include "demo/demo_site.h"
#include "demo/player_page.h"
#include "scan/room_constants.h"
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

TEST_F(DemoSiteTest, LogsOneLinePerRequestWithHostAndStatus) {
    ASSERT_TRUE(getThroughProxy(siteHost, "/"));
    ASSERT_TRUE(getThroughProxy(siteHost, "/nothing%0Ahere"));
    ASSERT_TRUE(getDirect(player + "?topSid=9"));
    // The logger runs after the response is sent; give it a moment.
    for (int i = 0; i < 200 && log().size() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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

TEST_F(DemoSiteTest, StartsOnceAndStopsCleanly) {
    EXPECT_EQ(site_->start(), -1);
    site_->stop();
    EXPECT_FALSE(getDirect("/"));
    site_->stop();
}

}  // namespace
}  // namespace kivo
