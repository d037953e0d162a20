/*
 * Tests RoomScan, which fetches a home page, finds the room markers in it and reports rows in
 * batches and then one outcome to a sink. The ScanTest fixture serves each test's page from a
 * local HomePageServer. Its scan helper sets the page, runs RoomScan with batchRows 2 and an unset
 * cancel flag, and returns the RecordingSink holding the rows, batch count and outcomes. Other
 * tests swap in a refusing port, a fake client that stalls, or a pattern that cannot be searched,
 * and scanStatusText turns an outcome and a row count into the status line.
 */
#include "scan/room_scan.h"

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_client.h"
#include "support/home_page_server.h"
#include "support/raw_server.h"
#include "support/recording_sink.h"
#include "support/room_pages.h"
#include "support/wait.h"

namespace kivo {
namespace {

using namespace std::chrono_literals;

using test::RecordingSink;

// A home page server on 127.0.0.1 whose answer each test sets.
class ScanTest : public ::testing::Test {
  protected:
    ScanOptions options() const {
        ScanOptions result;
        result.address = server_.address();
        // Two rows a batch, so a few markers are enough to produce several batches.
        result.batchRows = 2;
        return result;
    }

    RecordingSink scan(const std::string& page, int status = 200) {
        // The page must be set before RoomScan fetches it, and the sink holds everything once
        // RoomScan returns.
        server_.setPage(page, status);
        RecordingSink sink;
        std::atomic<bool> cancel{false};
        RoomScan(sink, cancel, options());
        return sink;
    }

    test::HomePageServer server_;
};

using test::roomMarker;

TEST_F(ScanTest, WorkedExampleCellByCell) {
    const RecordingSink sink = scan("<ul>" + roomMarker("731") + "x" + roomMarker("45") + "</ul>");
    ASSERT_EQ(sink.rows.size(), 2u);
    EXPECT_EQ(sink.rows[0].ordinal, "1");
    // The name is the sid followed by the same six-byte room suffix in every row.
    EXPECT_EQ(sink.rows[0].name, "731\xba\xc5\xb7\xbf\xbc\xe4");
    EXPECT_EQ(sink.rows[0].address, test::playerAddressOf("731"));
    EXPECT_EQ(sink.rows[1].ordinal, "2");
    EXPECT_EQ(sink.rows[1].name, "45\xba\xc5\xb7\xbf\xbc\xe4");
    EXPECT_EQ(sink.rows[1].address, test::playerAddressOf("45"));
    ASSERT_EQ(sink.finishes.size(), 1u);
    EXPECT_TRUE(sink.finishes[0].fetched);
    EXPECT_EQ(scanStatusText(sink.finishes[0], 2), test::countStatusGbk(2));
}

TEST_F(ScanTest, MarkersTable) {
    const Text room = "\xba\xc5\xb7\xbf\xbc\xe4";
    // Each case lists the names expected, in page order. A marker matches only with its three
    // attributes in this order, one blank apart and with digit values. Attribute names match in
    // any case, and duplicates and leading zeros are kept.
    struct Case {
        const char* name;
        std::string page;
        std::vector<Text> names;
    };
    const std::vector<Case> cases = {
        {"three in page order",
         roomMarker("3") + roomMarker("1") + roomMarker("2"),
         {"3" + room, "1" + room, "2" + room}},
        {"duplicates kept", roomMarker("9") + roomMarker("9"), {"9" + room, "9" + room}},
        {"upper-case attribute names",
         R"(<a DATA-SID="12" DATA-SSID="3" Data-Uid="4">)",
         {"12" + room}},
        {"leading zeros kept", roomMarker("007"), {"007" + room}},
        {"non-digit ssid", roomMarker("5", "x1"), {}},
        {"non-digit uid", roomMarker("5", "1", "u"), {}},
        {"other order", R"(data-ssid="1" data-sid="5" data-uid="2")", {}},
        {"two blanks", R"(data-sid="5"  data-ssid="1" data-uid="2")", {}},
        {"after two-byte text", "\xd6\xb1\xb2\xa5" + roomMarker("88"), {"88" + room}},
        {"no markers", "<html>\xd6\xb1\xb2\xa5</html>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingSink sink = scan(c.page);
        EXPECT_EQ(sink.names(), c.names);
        ASSERT_EQ(sink.finishes.size(), 1u);
        EXPECT_TRUE(sink.finishes[0].fetched);
        // matchCount equals the number of rows, so an empty names list also means no match was
        // counted.
        EXPECT_EQ(sink.finishes[0].matchCount, static_cast<int>(c.names.size()));
        for (size_t i = 0; i < sink.rows.size(); ++i) {
            // Ordinals count from 1 in page order.
            EXPECT_EQ(sink.rows[i].ordinal, std::to_string(i + 1));
        }
    }
}

TEST_F(ScanTest, RowsArriveInBatchesInPageOrder) {
    std::string page;
    for (int i = 0; i < 5; ++i) {
        page += roomMarker(std::to_string(100 + i));
    }
    const RecordingSink sink = scan(page);
    // Five rows in batches of two arrive as 2 + 2 + 1, which is three batches.
    EXPECT_EQ(sink.batches, 3);  // batches of two
    ASSERT_EQ(sink.rows.size(), 5u);
    EXPECT_EQ(sink.rows[4].name.substr(0, 3), "104");
}

TEST_F(ScanTest, ErrorStatusIsAFailedFetchWithItsStatusLine) {
    // The body holds a marker, yet a 500 answer yields no rows and the status line becomes the
    // failure reason.
    const RecordingSink sink = scan(roomMarker("1"), 500);
    EXPECT_TRUE(sink.rows.empty());
    ASSERT_EQ(sink.finishes.size(), 1u);
    EXPECT_FALSE(sink.finishes[0].fetched);
    EXPECT_EQ(sink.finishes[0].failureReason, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(scanStatusText(sink.finishes[0], 0), test::failedStatusGbk);
}

// A page that arrived but could not be searched is a failure, never a page
// without rooms.
TEST_F(ScanTest, ASearchThatCannotRunIsAFailureWithItsReason) {
    struct {
        const char* name;
        const char* pattern;
        std::string page;
        const char* why;
    } rows[] = {
        {"RejectedPattern", "data-sid=\"(\\d+\"", roomMarker("1"), "rejected"},
        {"BacktrackingLimit", "(a+)+$", std::string(40, 'a') + "!", "backtracking"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        server_.setPage(r.page);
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
        // The reason joins "search failed" with the cause the search gave.
        EXPECT_NE(outcome.failureReason.find(r.why), Text::npos) << outcome.failureReason;
        EXPECT_EQ(scanStatusText(outcome, 0), test::failedStatusGbk);
    }
}

TEST_F(ScanTest, NoServerIsAFailedFetchWithTheClientsReason) {
    // An address where connecting is refused, so the reason comes from the HTTP client.
    const test::RefusingPort refusing;
    ScanOptions opts = options();
    opts.address = refusing.address();
    RecordingSink sink;
    std::atomic<bool> cancel{false};
    RoomScan(sink, cancel, opts);
    EXPECT_TRUE(sink.rows.empty());
    ASSERT_EQ(sink.finishes.size(), 1u);
    EXPECT_FALSE(sink.finishes[0].fetched);
    EXPECT_FALSE(sink.finishes[0].failureReason.empty());
}

// Cancelled while the page is still coming: a client that stalls until the
// cancel arrives.
TEST(ScanCancel, CancelledScanWritesNothing) {
    test::FakeClient client;
    // Complete headers with status 200 let the scan get as far as the body, where reads stall.
    client.headerBlock = "HTTP/1.1 200 OK\r\n\r\n";
    client.stallReads = true;
    ScanOptions options;
    options.client = &client;
    RecordingSink sink;
    std::atomic<bool> cancel{false};
    // Runs on its own thread so this thread can cancel while the scan is blocked.
    auto scan = std::async(std::launch::async, [&] { RoomScan(sink, cancel, options); });
    EXPECT_TRUE(test::waitUntil([&] { return client.stalled.load(); }, 10s));
    cancel = true;
    // Waits for the scan to end and passes on any exception it threw.
    scan.get();
    // A cancelled scan reports neither rows nor an outcome.
    EXPECT_TRUE(sink.rows.empty());
    EXPECT_TRUE(sink.finishes.empty());
}

TEST(ScanStatus, CountStatusForAnyRowCount) {
    ScanOutcome fetched;
    fetched.fetched = true;
    EXPECT_EQ(scanStatusText(fetched, 0), test::countStatusGbk(0));
    // The count text is built for any count, from 0 up to a five-digit one.
    EXPECT_EQ(scanStatusText(fetched, 20000), test::countStatusGbk(20000));
}

}  // namespace
}  // namespace kivo
