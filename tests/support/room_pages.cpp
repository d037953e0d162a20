/*
 * Builds the room markup and status texts that the tests feed to the program and expect from it.
 * The #error stops a build that has not named the player host, which playerAddressOf and
 * playerHostName build into their results.
 */
#include "room_pages.h"

#ifndef KIVO_TEST_PLAYER_HOST
#error "KIVO_TEST_PLAYER_HOST must name the player host of the build"
#endif

namespace kivo::test {

std::string roomMarker(std::string_view sid, std::string_view ssid, std::string_view uid) {
    return "<li data-sid=\"" + std::string(sid) + "\" data-ssid=\"" + std::string(ssid) +
           "\" data-uid=\"" + std::string(uid) + "\">";
}

std::string roomMarker(int sid) {
    // Takes the header's default ssid and uid, so roomMarker(7) gives data-sid="7" data-ssid="1"
    // data-uid="2".
    return roomMarker(std::to_string(sid));
}

std::string roomPage(int first, int count) {
    std::string page = "<html><body><ul>";
    // roomPage(3, 2) lists rooms 3 and 4.
    for (int i = 0; i < count; ++i) {
        page += roomMarker(first + i);
    }
    return page + "</ul></body></html>";
}

// Only the count between the two fixed byte runs varies, and its decimal digits are the same bytes
// in GBK as in ASCII.
std::string countStatusGbk(long long rooms) {
    return "\xb9\xb2\xcb\xd1\xcb\xf7\xb5\xbd\xa3\xba" + std::to_string(rooms) +
           "\xb8\xf6   \xcb\xab\xbb\xf7\xcf\xee\xc4\xbf\xb4\xf2\xbf\xaa";
}

std::string countStatusUtf8(long long rooms) {
    return "共搜索到：" + std::to_string(rooms) + "个   双击项目打开";
}

std::string playerAddressOf(std::string_view sid) {
    const std::string room(sid);
    // The macro joins the literal at compile time; sid fills both topSid and subSid.
    return "http://" KIVO_TEST_PLAYER_HOST
           "/r/rc/veltrano/main/1/16/main.swf?type=veltrano&topSid=" +
           room + "&subSid=" + room + "&newtuna=1&referer=";
}

std::string playerHostName() {
    std::string host = KIVO_TEST_PLAYER_HOST;
    for (char& c : host) {
        // Only A to Z change, so every other byte passes through whatever the locale.
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return host;
}

}  // namespace kivo::test
