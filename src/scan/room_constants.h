// The fixed texts of the room browser: addresses, the room pattern, row and
// status texts. All are GBK byte strings.
#pragma once

#include <string_view>

#include "text/text.h"

namespace kivo {

// Set at build time (KIVO_SITE_HOST, KIVO_PLAYER_HOST).
extern const Text siteHost;
extern const Text playerHost;

// " http://" + siteHost + "/"; the leading blank is part of the address.
extern const Text homePageAddress;
// data-sid="(\d+)" data-ssid="\d+" data-uid="\d+"
extern const Text roomPattern;
extern const Text playerUrlPrefix;
inline constexpr std::string_view subSidKey = "&subSid=";
inline constexpr std::string_view playerUrlTail = "&newtuna=1&referer=";
// "号房间"
extern const Text roomNameSuffix;
// "共搜索到：" and "个   双击项目打开"
extern const Text countStatusPrefix;
extern const Text countStatusSuffix;
// "获取列表失败，请刷新重试"
extern const Text fetchFailedStatus;
// "正在播放：      " (six ASCII blanks)
extern const Text playingStatusPrefix;

// The three cells of one row of the room list.
struct RoomRow {
    Text ordinal;  // "1", "2", ... within the scan that made the row
    Text name;     // sid + roomNameSuffix
    Text address;  // the player address for sid
};

// The columns of the room list, in display order; count is their number, no
// column of its own.
enum class RoomColumn { ordinal, name, address, count };
// The column's position in a view (0 for ordinal).
constexpr int columnIndex(RoomColumn column) {
    return static_cast<int>(column);
}
inline constexpr int roomColumnCount = columnIndex(RoomColumn::count);

// The cell of row in column; the empty text for count.
const Text& roomCell(const RoomRow& row, RoomColumn column);

RoomRow makeRoomRow(int ordinal, std::string_view sid);
Text playerAddress(std::string_view sid);
// countStatusPrefix + n + countStatusSuffix
Text countStatusText(int n);

}  // namespace kivo
