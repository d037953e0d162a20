#include "scan/room_scan.h"

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kivo {
namespace {

using namespace std::chrono_literals;

struct RecordingSink : RoomSink {
    std::vector<RoomRow> rows;
    std::vector<ScanOutcome> finishes;
    int batches = 0;

    void appendRows(std::vector<RoomRow> batch) override {
        ++batches;
        rows.insert(rows.end(), batch.begin(), batch.end());
    }
    void finish(const ScanOutcome& outcome) override { finishes.push_back(outcome); }

    std::vector<Text> names() const {
        std::vector<Text> result;
        for (const auto& row : rows) {
            result.push_back(row.name);
        }
        return result;
    }
};

// A home page server on 127.0.0.1 whose answer each test sets.
class ScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.Get("/", [this](const httplib::Request&, httplib::Response& res) {
            res.status = status_;
            res.set_content(page_, "text/html; charset=gbk");
        });
        server_.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(3s);
            res.set_content("late", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void TearDown() override {
        server_.stop();
        thread_.join();
    }

    ScanOptions options(const std::string& path = "/") const {
        ScanOptions result;
        result.address = " http://127.0.0.1:" + std::to_string(port_) + path;
        result.batchRows = 2;
        return result;
    }

    RecordingSink scan(const std::string& page, int status = 200) {
        page_ = page;
        status_ = status;
        RecordingSink sink;
        std::atomic<bool> cancel{false};
        RoomScan(sink, cancel, options());
        return sink;
    }

    std::string page_;
    int status_ = 200;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

std::string marker(const std::string& sid, const std::string& ssid = "1",
                   const std::string& uid = "2") {
    return "<li data-sid=\"" + sid + "\" data-ssid=\"" + ssid + "\" data-uid=\"" + uid + "\">";
}

TEST_F(ScanTest, WorkedExampleCellByCell) {
    const RecordingSink sink = scan("<ul>" + marker("731") + "x" + marker("45") + "</ul>");
    ASSERT_EQ(sink.rows.size(), 2u);
    const Text prefix =
        "http://" + playerHost + "/r/rc/veltrano/main/1/16/main.swf?type=veltrano&topSid=";
    EXPECT_EQ(sink.rows[0].ordinal, "1");
    EXPECT_EQ(sink.rows[0].name, "731\xba\xc5\xb7\xbf\xbc\xe4");
    EXPECT_EQ(sink.rows[0].address, prefix + "731&subSid=731&newtuna=1&referer=");
    EXPECT_EQ(sink.rows[1].ordinal, "2");
    EXPECT_EQ(sink.rows[1].name, "45\xba\xc5\xb7\xbf\xbc\xe4");
    EXPECT_EQ(sink.rows[1].address, prefix + "45&subSid=45&newtuna=1&referer=");
    ASSERT_EQ(sink.finishes.size(), 1u);
    EXPECT_TRUE(sink.finishes[0].fetched);
    EXPECT_EQ(scanStatusText(sink.finishes[0], 2),
              "\xb9\xb2\xcb\xd1\xcb\xf7\xb5\xbd\xa3\xba"
              "2\xb8\xf6   \xcb\xab\xbb\xf7\xcf\xee\xc4\xbf\xb4\xf2\xbf\xaa");
}

TEST_F(ScanTest, MarkersTable) {
    const Text room = "\xba\xc5\xb7\xbf\xbc\xe4";
    struct Case {
        const char* name;
        std::string page;
        std::vector<Text> names;
    };
    const std::vector<Case> cases = {
        {"three in page order",
         marker("3") + marker("1") + marker("2"),
         {"3" + room, "1" + room, "2" + room}},
        {"duplicates kept", marker("9") + marker("9"), {"9" + room, "9" + room}},
        {"upper-case attribute names",
         R"(<a DATA-SID="12" DATA-SSID="3" Data-Uid="4">)",
         {"12" + room}},
        {"leading zeros kept", marker("007"), {"007" + room}},
        {"non-digit ssid", marker("5", "x1"), {}},
        {"non-digit uid", marker("5", "1", "u"), {}},
        {"other order", R"(data-ssid="1" data-sid="5" data-uid="2")", {}},
        {"two blanks", R"(data-sid="5"  data-ssid="1" data-uid="2")", {}},
        {"after two-byte text", "\xd6\xb1\xb2\xa5" + marker("88"), {"88" + room}},
        {"no markers", "<html>\xd6\xb1\xb2\xa5</html>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingSink sink = scan(c.page);
        EXPECT_EQ(sink.names(), c.names);
        ASSERT_EQ(sink.finishes.size(), 1u);
        EXPECT_TRUE(sink.finishes[0].fetched);
        EXPECT_EQ(sink.finishes[0].matchCount, static_cast<int>(c.names.size()));
        for (size_t i = 0; i < sink.rows.size(); ++i) {
            EXPECT_EQ(sink.rows[i].ordinal, std::to_string(i + 1));
        }
    }
}

TEST_F(ScanTest, RowsArriveInBatchesInPageOrder) {
    std::string page;
    for (int i = 0; i < 5; ++i) {
        page += marker(std::to_string(100 + i));
    }
    const RecordingSink sink = scan(page);
    EXPECT_EQ(sink.batches, 3);  // batches of two
    ASSERT_EQ(sink.rows.size(), 5u);
    EXPECT_EQ(sink.rows[4].name.substr(0, 3), "104");
}

TEST_F(ScanTest, ErrorStatusIsAFailedFetchWithItsStatusLine) {
    const RecordingSink sink = scan(marker("1"), 500);
    EXPECT_TRUE(sink.rows.empty());
    ASSERT_EQ(sink.finishes.size(), 1u);
    EXPECT_FALSE(sink.finishes[0].fetched);
    EXPECT_EQ(sink.finishes[0].failureReason, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(scanStatusText(sink.finishes[0], 0),
              "\xbb\xf1\xc8\xa1\xc1\xd0\xb1\xed\xca\xa7\xb0\xdc\xa3\xac\xc7\xeb\xcb\xa2\xd0\xc2"
              "\xd6\xd8\xca\xd4");
}

// A page that arrived but could not be searched is a failure, never a page
// without rooms.
TEST_F(ScanTest, ASearchThatCannotRunIsAFailureWithItsReason) {
    struct {
        const char* name;
        const char* pattern;
        std::string page;
    } rows[] = {
        {"RejectedPattern", "data-sid=\"(\\d+\"", marker("1")},
        {"BacktrackingLimit", "(a+)+$", std::string(40, 'a') + "!"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        page_ = r.page;
        ScanOptions opts = options();
        opts.pattern = r.pattern;
        RecordingSink sink;
        std::atomic<bool> cancel{false};
        RoomScan(sink, cancel, opts);
        EXPECT_TRUE(sink.rows.empty());
        ASSERT_EQ(sink.finishes.size(), 1u);
        const ScanOutcome& outcome = sink.finishes[0];
        EXPECT_TRUE(outcome.fetched);
        EXPECT_TRUE(outcome.searchFailed);
        EXPECT_FALSE(outcome.succeeded());
        EXPECT_NE(outcome.failureReason.find("search failed"), Text::npos);
        EXPECT_EQ(scanStatusText(outcome, 0), fetchFailedStatus);
    }
}

TEST_F(ScanTest, NoServerIsAFailedFetchWithTheClientsReason) {
    ScanOptions opts = options();
    opts.address = " http://127.0.0.1:1/";
    RecordingSink sink;
    std::atomic<bool> cancel{false};
    RoomScan(sink, cancel, opts);
    EXPECT_TRUE(sink.rows.empty());
    ASSERT_EQ(sink.finishes.size(), 1u);
    EXPECT_FALSE(sink.finishes[0].fetched);
    EXPECT_FALSE(sink.finishes[0].failureReason.empty());
}

TEST_F(ScanTest, CancelledScanWritesNothing) {
    RecordingSink sink;
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        cancel = true;
    });
    RoomScan(sink, cancel, options("/stall"));
    canceller.join();
    EXPECT_TRUE(sink.rows.empty());
    EXPECT_TRUE(sink.finishes.empty());
}

TEST(ScanStatus, CountStatusForAnyRowCount) {
    ScanOutcome fetched;
    fetched.fetched = true;
    EXPECT_EQ(scanStatusText(fetched, 0), countStatusPrefix + "0" + countStatusSuffix);
    EXPECT_EQ(scanStatusText(fetched, 20000), countStatusPrefix + "20000" + countStatusSuffix);
}

}  // namespace
}  // namespace kivo
