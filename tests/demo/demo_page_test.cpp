// The generated pages hold exactly the rooms they claim, as the scan's own
// pattern finds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "demo/big_page.h"
#include "demo/demo_page.h"
#include "regex/regex_object.h"
#include "scan/room_constants.h"
#include "text/codepage.h"
#include "text/text.h"

namespace kivo {
namespace {

// The data-sid values the room pattern finds, in page order, matched as the
// scan matches (case ignored).
std::vector<std::string> scannedSids(const Text& page) {
    RegexObject regex;
    EXPECT_TRUE(regex.create(roomPattern, page));
    std::vector<std::string> sids;
    for (int i = 1; i <= regex.matchCount(); ++i) {
        sids.push_back(regex.submatchText(i, 1));
    }
    return sids;
}

int countNoCase(const Text& page, std::string_view what) {
    int count = 0;
    for (int at = findText(page, what, 1, true); at > 0;
         at = findText(page, what, at + static_cast<int>(what.size()), true)) {
        ++count;
    }
    return count;
}

TEST(DemoPage, PatternFindsExactlyTheListedRooms) {
    const Text page = demoHomePage();
    const std::vector<std::string> sids = demoRoomSids();
    EXPECT_EQ(scannedSids(page), sids);

    // The page exercises what the scan must cope with: a room listed twice,
    // a leading-zero room number, a few dozen rooms, and markers that look
    // like rooms but are not (more data-sid attributes than rooms).
    EXPECT_GE(sids.size(), 24u);
    EXPECT_LT(std::set<std::string>(sids.begin(), sids.end()).size(), sids.size());
    EXPECT_NE(std::find(sids.begin(), sids.end(), "0088"), sids.end());
    EXPECT_GE(countNoCase(page, "data-sid="), static_cast<int>(sids.size()) + 8);
    EXPECT_GT(findText(page, "DATA-SID=\""), 0);
}

TEST(DemoPage, IsGbkWithChineseText) {
    const Text page = demoHomePage();
    const std::string utf8 = gbkToUtf8(page);
    EXPECT_NE(utf8.find("热门直播"), std::string::npos);
    EXPECT_NE(utf8.find("charset=gbk"), std::string::npos);
    // Nothing was lost on the way to GBK ('?') and all of it decodes (U+FFFD).
    EXPECT_EQ(page.find('?'), std::string::npos);
    EXPECT_EQ(utf8.find("\xef\xbf\xbd"), std::string::npos);
}

TEST(BigPage, HoldsTheRequestedRoomsAtTheRequestedSize) {
    struct Case {
        int rooms;
        std::size_t targetBytes;
    };
    const Case cases[] = {
        {20'000, 20'000 * bigPageBytesPerRoom},
        {3, 0},
        {0, 4096},
        {50, 100'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rooms) + " rooms, " + std::to_string(c.targetBytes));
        const Text page = bigHomePage(c.rooms, c.targetBytes);
        EXPECT_EQ(scannedSids(page), bigPageSids(c.rooms));
        EXPECT_GE(page.size() + 2, c.targetBytes);
        EXPECT_LE(page.size(), c.targetBytes + (c.targetBytes == 0 ? 1000 : 2));
        EXPECT_EQ(gbkToUtf8(page).find("\xef\xbf\xbd"), std::string::npos);
    }
}

}  // namespace
}  // namespace kivo
