// kivo-rooms end to end: the built program against the demo site on
// 127.0.0.1, reached through http_proxy as the window reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "demo/demo_page.h"
#include "demo/demo_site.h"
#include "scan/room_constants.h"
#include "support/child_process.h"
#include "support/room_pages.h"
#include "text/codepage.h"

namespace kivo {
namespace {

using test::ChildResult;

// One listed room as the program prints it: the ordinal from 1, the sid with the room suffix in
// UTF-8, and the player address.
struct Row {
    std::string id;
    std::string sid;
    std::string address;
};

// What the window would list for the demo page, in UTF-8.
std::vector<Row> expectedRows() {
    // The ordinal is incremented before use, so the first room gets "1".
    std::vector<Row> rows;
    int ordinal = 0;
    for (const std::string& sid : demoRoomSids()) {
        rows.push_back({std::to_string(++ordinal), sid + std::string(test::roomSuffixUtf8),
                        test::playerAddressOf(sid)});
    }
    return rows;
}

// Each row becomes one tab-separated line ending in a newline, so no rows give "", the stdout
// expected for a page without markers.
std::string tabLines(const std::vector<Row>& rows) {
    std::string out;
    for (const Row& row : rows) {
        out += row.id + "\t" + row.sid + "\t" + row.address + "\n";
    }
    return out;
}

// Counts newlines, so a last line without one is not counted.
int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Each test starts two demo sites: site_ serves the demo home page and emptySite_ serves a GBK
// page with no room markers.
class RoomsCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An ASSERT in SetUp stops the test when a site cannot start.
        port_ = site_.start();
        ASSERT_GT(port_, 0);
        ASSERT_GT(emptySitePort_ = emptySite_.start(), 0);
    }

    std::string siteUrl(int port, const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    // kivo-rooms with http_proxy pointing at the demo site.
    ChildResult runThroughProxy(const std::vector<std::string>& args) const {
        // Inherited proxy settings are dropped so that only this http_proxy applies. With no
        // address argument, the program's own home page request reaches site_ through it.
        return test::runChild(KIVO_ROOMS_BINARY, args,
                              test::environmentWithoutProxy({"http_proxy=" + siteUrl(port_, "")}));
    }

    ChildResult runDirect(const std::vector<std::string>& args) const {
        // No proxy at all, so these runs name the site's address themselves.
        return test::runChild(KIVO_ROOMS_BINARY, args, test::environmentWithoutProxy());
    }

    DemoSite site_{DemoSiteOptions{demoHomePage(), {}}};
    DemoSite emptySite_{DemoSiteOptions{utf8ToGbk("<html><body>今天没有直播</body></html>"), {}}};
    int port_ = 0;
    int emptySitePort_ = 0;
};

TEST_F(RoomsCliTest, ListsTheDemoRoomsThroughTheProxy) {
    const ChildResult result = runThroughProxy({});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, tabLines(expectedRows()));
    EXPECT_EQ(result.err, "");
}

TEST_F(RoomsCliTest, JsonHoldsTheSameRows) {
    const ChildResult result = runThroughProxy({"--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Parsing without exceptions yields a discarded value on bad JSON. is_array then fails and
    // prints the output instead of throwing.
    const auto parsed = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_TRUE(parsed.is_array()) << result.out;
    const std::vector<Row> expected = expectedRows();
    ASSERT_EQ(parsed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Each object holds exactly the three keys, no more.
        EXPECT_EQ(parsed[i].size(), 3u);
        EXPECT_EQ(parsed[i].value("id", ""), expected[i].id);
        EXPECT_EQ(parsed[i].value("sid", ""), expected[i].sid);
        EXPECT_EQ(parsed[i].value("address", ""), expected[i].address);
    }
}

TEST_F(RoomsCliTest, AddressArgumentReplacesTheHomePage) {
    const ChildResult result = runDirect({siteUrl(port_)});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, tabLines(expectedRows()));
}

// Exit status and where the text goes, for every way a run can end.
TEST_F(RoomsCliTest, ExitStatusAndStreams) {
    // Started and then stopped, so the port is known and nothing listens on it.
    DemoSite closed{DemoSiteOptions{}};
    const int closedPort = closed.start();
    ASSERT_GT(closedPort, 0);
    closed.stop();

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::optional<std::string> out;  // exact stdout; absent: see outHas
        std::string outHas;
        int errLines;        // lines on stderr; -1: any number
        std::string errHas;  // text stderr must contain
    };
    const std::string usage = "Usage: kivo-rooms";
    // Exit status 0 on success, even with no rooms. Status 2 is for a failed fetch and gives
    // exactly one stderr line; 64 is for a usage error, with usage text on stderr.
    const Case cases[] = {
        {"page without markers", {siteUrl(emptySitePort_)}, 0, "", "", 0, ""},
        {"no markers as JSON", {"--json", siteUrl(emptySitePort_)}, 0, "[]\n", "", 0, ""},
        {"HTTP 404", {siteUrl(port_, "/missing")}, 2, "", "", 1, "404"},
        {"HTTP 404 as JSON", {"--json", siteUrl(port_, "/missing")}, 2, "", "", 1, "404"},
        {"nothing listening", {siteUrl(closedPort)}, 2, "", "", 1, "cannot fetch"},
        // Blanks before the address are ignored whatever the scheme, and the
        // error line shows the address as given.
        {"blank before https",
         {" https://127.0.0.1:" + std::to_string(closedPort) + "/"},
         2,
         "",
         "",
         1,
         "kivo-rooms: cannot fetch \" https://127.0.0.1:" + std::to_string(closedPort) +
             "/\": Failed to connect"},
        {"blanks before http", {"  " + siteUrl(port_)}, 0, tabLines(expectedRows()), "", 0, ""},
        {"help", {"--help"}, 0, std::nullopt, usage, 0, ""},
        {"version", {"--version"}, 0, std::string("kivo-rooms ") + KIVO_VERSION + "\n", "", 0, ""},
        {"unknown option", {"--bogus"}, 64, "", "", -1, usage},
        {"two addresses", {siteUrl(port_), siteUrl(port_)}, 64, "", "", -1, usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildResult result = runDirect(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.out) {
            EXPECT_EQ(result.out, *c.out);
        }
        // An empty outHas is always found, so this check only binds when a case sets it; errHas
        // works the same way.
        EXPECT_NE(result.out.find(c.outHas), std::string::npos) << result.out;
        if (c.errLines >= 0) {
            EXPECT_EQ(lineCount(result.err), c.errLines) << result.err;
        }
        EXPECT_NE(result.err.find(c.errHas), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace kivo
