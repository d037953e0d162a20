// Home pages with room markers, as the site writes them, and the texts the
// program shows for them, stated as bytes here rather than taken from the
// program's own constants, so that a wrong constant cannot pass its test.
#pragma once

#include <string>
#include <string_view>

namespace kivo::test {

// One room marker: <li data-sid="sid" data-ssid="ssid" data-uid="uid">.
std::string roomMarker(std::string_view sid, std::string_view ssid = "1",
                       std::string_view uid = "2");
std::string roomMarker(int sid);
// A small page with rooms first, first + 1, ... in page order.
std::string roomPage(int first, int count);

// "号房间" in GBK, then in UTF-8.
inline constexpr std::string_view roomSuffixGbk = "\xba\xc5\xb7\xbf\xbc\xe4";
inline constexpr std::string_view roomSuffixUtf8 = "号房间";
// "获取列表失败，请刷新重试" in GBK, then in UTF-8.
inline constexpr std::string_view failedStatusGbk =
    "\xbb\xf1\xc8\xa1\xc1\xd0\xb1\xed\xca\xa7\xb0\xdc\xa3\xac\xc7\xeb\xcb\xa2\xd0\xc2\xd6\xd8\xca"
    "\xd4";
inline constexpr std::string_view failedStatusUtf8 = "获取列表失败，请刷新重试";
// "共搜索到：N个   双击项目打开" in GBK, then in UTF-8.
std::string countStatusGbk(long long rooms);
std::string countStatusUtf8(long long rooms);
// The player address of room sid, on the player host the build names.
std::string playerAddressOf(std::string_view sid);
// That host's name, in lower case.
std::string playerHostName();

}  // namespace kivo::test
