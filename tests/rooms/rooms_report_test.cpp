// How kivo-rooms reads its address argument and words a failed scan.
#include "rooms/rooms_report.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Leading blanks are dropped before any scheme, and so is the two-byte pair in the third row.
// Trailing blanks, a leading tab and text without a scheme pass through unchanged, and an
// all-blank argument gives "".
TEST(RoomsAddress, BlanksBeforeItAreIgnoredForEveryScheme) {
    struct {
        const char* given;
        const char* fetched;
    } rows[] = {
        {" https://127.0.0.1:18443/", "https://127.0.0.1:18443/"},
        {"   http://h/x ", "http://h/x "},
        {"\xa1\xa1 \xa1\xa1HTTPS://h/", "HTTPS://h/"},
        {"\thttp://h/", "\thttp://h/"},
        {"h1.h2/p", "h1.h2/p"},
        {"  ", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(addressToFetch(r.given), r.fetched) << r.given;
    }
}

TEST(RoomsFailureLine, QuotesTheAddressAsGivenAndSaysWhy) {
    ScanOutcome refused;
    refused.failureReason = "Failed to connect\r\nto 127.0.0.1";
    // The CR and LF in the reason each become one space, hence the two spaces. The address is
    // quoted exactly as given, leading blank included.
    EXPECT_EQ(
        failureLine(" https://127.0.0.1:1/", refused),
        "kivo-rooms: cannot fetch \" https://127.0.0.1:1/\": Failed to connect  to 127.0.0.1");

    ScanOutcome unsearchable;
    unsearchable.fetched = true;
    unsearchable.searchFailed = true;
    unsearchable.failureReason = "the room search failed";
    // The tab in the address also becomes a space. A fetched page whose search failed is worded
    // "cannot search" rather than "cannot fetch".
    EXPECT_EQ(failureLine("http://h/\tx", unsearchable),
              "kivo-rooms: cannot search \"http://h/ x\": the room search failed");
}

}  // namespace
}  // namespace kivo
