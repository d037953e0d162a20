// RoomScan against servers on 127.0.0.1 that misbehave: every case must end
// with the right outcome and status text, within a deadline, without a crash.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/big_page.h"
#include "hostile_responses.h"
#include "peak_memory.h"
#include "raw_server.h"
#include "scan/room_scan.h"
#include "test_build.h"

namespace kivo {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;
using testing::scaled;

constexpr long long MiB = 1024 * 1024;

// Collects every batch of rows in arrival order and every finish call; each case expects exactly
// one finish.
struct RecordingSink : RoomSink {
    std::vector<RoomRow> rows;
    std::vector<ScanOutcome> finishes;

    // The batch is taken by value, and its rows are moved in with move iterators.
    void appendRows(std::vector<RoomRow> batch) override {
        rows.insert(rows.end(), std::make_move_iterator(batch.begin()),
                    std::make_move_iterator(batch.end()));
    }
    void finish(const ScanOutcome& outcome) override { finishes.push_back(outcome); }
};

// One scenario. Fields left out of a designated initializer keep their defaults, so limits is the
// default RequestLimits unless a case sets it.
struct HostileCase {
    const char* name;
    // Null: nothing listens on the port.
    Behaviour serve;
    RequestLimits limits;
    bool fetched;
    // Fetched: the data-sid values expected, in page order.
    std::vector<std::string> sids;
    // Not fetched: a word the failure reason must contain (any case).
    std::string reasonHas;
    // When set, the rise of the resident-set peak during the scan stays below.
    std::optional<long long> maxPeakGrowth;
    // Any further check once the scan has ended.
    std::function<void()> alsoCheck;
};

// tolower takes values of unsigned char, so each char is converted to that first.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// sidRange(40, 3) gives "40", "41", "42".
std::vector<std::string> sidRange(int first, int count) {
    std::vector<std::string> sids;
    for (int i = 0; i < count; ++i) {
        sids.push_back(std::to_string(first + i));
    }
    return sids;
}

// Rows must be exactly the expected rooms, numbered from 1; reports only
// the first difference so a 20,000-row page stays readable.
void expectRows(const std::vector<RoomRow>& rows, const std::vector<std::string>& sids) {
    // ASSERT_EQ returns from expectRows only; the caller's other checks still run.
    ASSERT_EQ(rows.size(), sids.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Ordinals count from 1, and each name is the sid followed by roomNameSuffix.
        if (rows[i].ordinal != std::to_string(i + 1) || rows[i].name != sids[i] + roomNameSuffix) {
            ADD_FAILURE() << "row " << i << ": " << rows[i].ordinal << " " << rows[i].name
                          << ", expected room " << sids[i];
            return;
        }
    }
}

// 2,000 header lines of about 100 bytes.
std::string bulkyHeaders() {
    std::string lines;
    // The loop stops once 200,000 bytes are reached; the first line is 12 + 90 + 2 = 104 bytes.
    for (int i = 0; lines.size() < 200 * 1000; ++i) {
        lines += "X-Filler-" + std::to_string(i) + ": " + std::string(90, 'h') + "\r\n";
    }
    return lines;
}

// Markers separated by byte sequences that are not valid GBK: stray trail
// bytes, lead bytes followed by ASCII, bytes GBK never uses. Some touch the
// marker text itself.
std::string pageWithBrokenGbk() {
    using testing::roomMarker;
    // The page has seven markers and two bare attribute triples, so all nine sids are expected.
    // The final 0x81 has nothing after it, so it walks as a one-byte character.
    return "<html><body>" + roomMarker(1) + "\x81" + roomMarker(2) + "\xff\xff" + roomMarker(3) +
           "\x80" + roomMarker(4) + "\x81\x20" + roomMarker(5) + "\xfe\x7f" + roomMarker(6) +
           "\xa1" + roomMarker(7) + "\xff" + R"(data-sid="8" data-ssid="1" data-uid="2")" + "\x80" +
           R"(data-sid="9" data-ssid="1" data-uid="2")" + "</body></html>\x81";
}

std::string brokenChunked(const std::string& body) {
    // The body is sent exactly as written, so each case controls how the chunk framing breaks.
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + body;
}

// Only the stall timeout differs from the default limits; withBodyLimit does the same for the body
// size.
RequestLimits withStall(std::chrono::milliseconds stall) {
    RequestLimits limits;
    limits.stallTimeout = stall;
    return limits;
}

RequestLimits withBodyLimit(long long bytes) {
    RequestLimits limits;
    limits.maxBodyBytes = bytes;
    return limits;
}

std::vector<HostileCase> hostileCases() {
    using namespace testing;
    // Under a sanitizer the oversized body shrinks with its limit.
    const long long bodyLimit = scaled(512 * MiB, 16 * MiB);
    const long long hugeBody = scaled(600 * MiB, 24 * MiB);
    const int bigRooms = scaled(20'000, 2'000);
    const auto bigBytes = static_cast<std::size_t>(scaled(50 * MiB, 5 * MiB));
    // Shared by the redirect behaviour and the alsoCheck lambda, and kept alive after hostileCases
    // returns.
    auto redirects = std::make_shared<std::atomic<int>>(0);

    // In a normal build the peak bound for the chunked case works out to 512 + 128 = 640 MiB.
    std::vector<HostileCase> cases = {
        {.name = "connection refused", .fetched = false, .reasonHas = "connect"},
        {.name = "reset in the middle of the body",
         .serve = resetMidBody(roomPage(1, 2000)),
         .fetched = false,
         .reasonHas = "reset"},
        {.name = "accepts and never answers",
         .serve = neverAnswer(),
         .limits = withStall(300ms),
         .fetched = false,
         .reasonHas = "no data received for 300 ms"},
        {.name = "huge body with its length announced",
         .serve = streamFiller(hugeBody, Framing::contentLength),
         .limits = withBodyLimit(bodyLimit),
         .fetched = false,
         .reasonHas = "size"},
        {.name = "huge body streamed in chunks",
         .serve = streamFiller(hugeBody, Framing::chunked),
         .limits = withBodyLimit(bodyLimit),
         .fetched = false,
         .reasonHas = "size limit",
         // Holding the whole body, or a copy of it, would go past this.
         // Shadow memory makes the figure meaningless under a sanitizer.
         .maxPeakGrowth = sanitizedBuild ? std::nullopt : std::optional(bodyLimit + bodyLimit / 4)},
        {.name = "huge body delimited by the connection's end",
         .serve = streamFiller(hugeBody, Framing::connectionClose),
         .limits = withBodyLimit(bodyLimit),
         .fetched = false,
         .reasonHas = "size limit"},
        {.name = "200 KB of response headers",
         .serve = answerEach(okResponse(roomPage(40, 3), bulkyHeaders())),
         .fetched = true,
         .sids = sidRange(40, 3)},
        {.name = "redirect loop",
         .serve = redirectLoop(redirects),
         .fetched = false,
         .reasonHas = "redirect",
         // The first request and 20 redirects followed.
         .alsoCheck = [redirects] { EXPECT_EQ(*redirects, 21); }},
        {.name = "chunk size that is not hexadecimal",
         .serve = answerEach(brokenChunked("zz\r\n" + roomPage(1, 3) + "\r\n0\r\n\r\n")),
         .fetched = false,
         .reasonHas = "chunk"},
        {.name = "chunk longer than its size line",
         .serve = answerEach(brokenChunked("5\r\n" + roomPage(1, 3) + "\r\n0\r\n\r\n")),
         .fetched = false,
         .reasonHas = "chunk"},
        {.name = "chunked body cut off before its last chunk",
         .serve = answerThenClose(brokenChunked("400\r\n" + roomPage(1, 3))),
         .fetched = false,
         .reasonHas = "transfer closed"},
        {.name = "invalid GBK between markers",
         .serve = answerEach(okResponse(pageWithBrokenGbk())),
         .fetched = true,
         .sids = sidRange(1, 9)},
        {.name = "50 MB page",
         .serve = answerEach(okResponse(bigHomePage(bigRooms, bigBytes))),
         .fetched = true,
         .sids = bigPageSids(bigRooms)},
    };
    return cases;
}

TEST(HostileServer, ScanEndsWithTheRightStatus) {
    // A sanitizer build gets three times as long.
    const auto deadline = scaled(60s, 180s);
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        // Only one of the two is constructed: a server when the case has a behaviour, or a
        // refusing port when it has none.
        std::optional<testing::RawServer> server;
        std::optional<testing::RefusingPort> refusing;
        ScanOptions options;
        options.address =
            c.serve ? server.emplace(c.serve).address() : refusing.emplace().address();
        options.limits = c.limits;

        RecordingSink sink;
        std::atomic<bool> cancel{false};
        std::optional<testing::PeakRssProbe> memory;
        // The probe starts before the scan, so its growth covers the whole scan. It exists only
        // for cases with a bound, which keeps the dereference further down valid.
        if (c.maxPeakGrowth) {
            memory.emplace();
        }
        // The lambda captures sink, cancel and options by reference, so this frame must not move
        // on until the scan has returned.
        auto scan = std::async(std::launch::async, [&] { RoomScan(sink, cancel, options); });
        if (scan.wait_for(deadline) != std::future_status::ready) {
            ADD_FAILURE() << "the scan did not end within " << deadline.count() << " s";
            // Setting cancel asks the scan to stop. The wait is still needed because the lambda
            // uses this frame's locals, and the case's other checks are skipped.
            cancel = true;
            scan.wait();
            continue;
        }
        // get rethrows any exception the scan threw.
        scan.get();

        // A failure here ends the whole test, so later cases do not run.
        ASSERT_EQ(sink.finishes.size(), 1u);
        const ScanOutcome& outcome = sink.finishes[0];
        const int rowCount = static_cast<int>(sink.rows.size());
        EXPECT_EQ(outcome.fetched, c.fetched) << outcome.failureReason;
        // The reported count must equal the number of rows delivered to the sink.
        EXPECT_EQ(outcome.matchCount, rowCount);
        if (c.fetched) {
            expectRows(sink.rows, c.sids);
            EXPECT_EQ(scanStatusText(outcome, rowCount), countStatusText(rowCount));
            EXPECT_TRUE(outcome.failureReason.empty());
        } else {
            EXPECT_EQ(rowCount, 0);
            EXPECT_EQ(scanStatusText(outcome, rowCount), fetchFailedStatus);
            EXPECT_FALSE(outcome.failureReason.empty());
            // Both sides are lower-cased, so the word may appear in any case.
            EXPECT_NE(lower(outcome.failureReason).find(lower(c.reasonHas)), std::string::npos)
                << outcome.failureReason;
        }
        // The bound is checked only when the probe was able to measure.
        if (memory && memory->usable()) {
            EXPECT_LT(memory->growth(), *c.maxPeakGrowth)
                << "peak rose by " << memory->growth() / MiB << " MiB";
        }
        // The redirect case's counter is read only now, after the scan has ended.
        if (c.alsoCheck) {
            c.alsoCheck();
        }
    }
}

}  // namespace
}  // namespace kivo
