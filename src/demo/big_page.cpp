/*
 * Builds synthetic GBK home pages for benchmarking: a fixed head and tail around one list card per
 * room, with filler spread evenly over the cards and any remainder placed after them. The room
 * numbers run 100000, 100001, … in page order, and bigPageSids reproduces that sequence so that a
 * test can compare it with what a scan found.
 */
#include "demo/big_page.h"

#include <algorithm>
#include <string_view>

#include "text/codepage.h"

namespace kivo {
namespace {

constexpr std::string_view bigPageHead =
    "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">\n"
    "<title>KIVO</title>\n</head>\n<body>\n<ul class=\"room-list\">\n";
constexpr std::string_view bigPageTail = "</ul>\n</body>\n</html>\n";

// Only two-byte GBK characters, so any even-length cut ends on a boundary.
constexpr std::string_view fillerUtf8 =
    "欢迎来到直播间，主播正在努力直播中，喜欢就点个关注吧！弹幕互动送礼物，上热门今晚不见不散。"
    "新人主播求守护，老粉丝常回家看看，房管在线维护秩序，请文明发言。";

std::string sidOf(int index) {
    // Index 3 gives "100003"; the card's data-uid is built from 500000 + index in the same way.
    return std::to_string(100'000 + index);
}

// Filler text of exactly n bytes (n rounded down to even).
class Filler {
  public:
    Filler() : unit_(utf8ToGbk(fillerUtf8)) {}

    void append(std::string& out, std::size_t n) const {
        n -= n % 2;
        while (n > 0) {
            // Whole copies of the unit are appended, then a leading piece of it. The unit's length
            // is even, so every piece is even too.
            const std::size_t piece = std::min(n, unit_.size());
            out.append(unit_, 0, piece);
            n -= piece;
        }
    }

  private:
    Text unit_;
};

void appendMarkerCard(std::string& out, int index, const Filler& filler, std::size_t fillBytes) {
    const std::string sid = sidOf(index);
    const std::string uid = std::to_string(500'000 + index);
    out.append("<li class=\"room-card\"><a href=\"/")
        .append(sid)
        .append("\" data-sid=\"")
        .append(sid)
        .append("\" data-ssid=\"")
        .append(sid)
        .append("\" data-uid=\"")
        .append(uid)
        .append("\"><span class=\"room-title\">");
    filler.append(out, fillBytes);
    out.append("</span></a></li>\n");
}

// Bytes of one card without filler; cards have this width up to 500,000
// rooms, and beyond that the page only comes out a little larger.
std::size_t bareCardBytes() {
    std::string card;
    appendMarkerCard(card, 0, Filler(), 0);
    return card.size();
}

}  // namespace

Text bigHomePage(int rooms, std::size_t targetBytes) {
    rooms = std::max(rooms, 0);
    const Filler filler;
    const std::size_t frame = bigPageHead.size() + bigPageTail.size();
    const std::size_t cards = static_cast<std::size_t>(rooms) * bareCardBytes();
    // If the target is below what the head, tail and bare cards need, no filler is added and the
    // page is exactly that long.
    const std::size_t spare = targetBytes > frame + cards ? targetBytes - frame - cards : 0;
    // Example: 3 rooms with 100 spare bytes get 33 bytes each, which Filler rounds down to 32,
    // leaving the page 4 bytes short.
    const std::size_t perCard = rooms > 0 ? spare / static_cast<std::size_t>(rooms) : 0;

    std::string page;
    page.reserve(std::max(targetBytes, frame + cards) + 64);
    page.append(bigPageHead);
    for (int i = 0; i < rooms; ++i) {
        appendMarkerCard(page, i, filler, perCard);
    }
    const std::size_t used = page.size() + bigPageTail.size();
    // In that example the page falls 4 bytes short, which is more than 2, so 4 filler bytes go
    // before the tail and the page reaches targetBytes exactly. A shortfall of 2 or less is left
    // as it is. With 0 rooms, all the filler lands here.
    if (targetBytes > used + 2) {
        filler.append(page, targetBytes - used);
    }
    page.append(bigPageTail);
    return page;
}

std::vector<std::string> bigPageSids(int rooms) {
    std::vector<std::string> sids;
    sids.reserve(static_cast<std::size_t>(std::max(rooms, 0)));
    for (int i = 0; i < rooms; ++i) {
        sids.push_back(sidOf(i));
    }
    return sids;
}

}  // namespace kivo
