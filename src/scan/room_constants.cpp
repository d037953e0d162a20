/*
 * Defines the GBK constants of the room browser and the helpers that turn a sid into a row: its
 * ordinal, its name (the sid plus a suffix) and its player address. The hosts come from build-time
 * macros.
 */
#include "scan/room_constants.h"

namespace kivo {

const Text siteHost = KIVO_SITE_HOST;
const Text playerHost = KIVO_PLAYER_HOST;

// Built during dynamic initialisation from siteHost, which is defined above it in this file;
// within one file, definition order is initialisation order, so the two must stay in this order.
const Text homePageAddress = " http://" + siteHost + "/";
// Group 1 captures the sid that RoomScan reads with submatchText(i, 1).
const Text roomPattern = R"re(data-sid="(\d+)" data-ssid="\d+" data-uid="\d+")re";
const Text playerUrlPrefix =
    "http://" + playerHost + "/r/rc/veltrano/main/1/16/main.swf?type=veltrano&topSid=";

// GBK bytes of the Chinese texts.
const Text roomNameSuffix = "\xba\xc5\xb7\xbf\xbc\xe4";
const Text countStatusPrefix = "\xb9\xb2\xcb\xd1\xcb\xf7\xb5\xbd\xa3\xba";
const Text countStatusSuffix =
    "\xb8\xf6"
    "   "
    "\xcb\xab\xbb\xf7\xcf\xee\xc4\xbf\xb4\xf2\xbf\xaa";
const Text fetchFailedStatus =
    "\xbb\xf1\xc8\xa1\xc1\xd0\xb1\xed\xca\xa7\xb0\xdc\xa3\xac\xc7\xeb\xcb\xa2\xd0\xc2\xd6\xd8\xca"
    "\xd4";
const Text playingStatusPrefix =
    "\xd5\xfd\xd4\xda\xb2\xa5\xb7\xc5\xa3\xba"
    "      ";

Text playerAddress(std::string_view sid) {
    Text address;
    // One allocation per row: a scan makes tens of thousands of them.
    address.reserve(playerUrlPrefix.size() + 2 * sid.size() + subSidKey.size() +
                    playerUrlTail.size());
    // The sid appears twice, as topSid and as subSid. For example, "123" gives playerUrlPrefix +
    // "123&subSid=123&newtuna=1&referer=".
    address.append(playerUrlPrefix).append(sid).append(subSidKey).append(sid).append(playerUrlTail);
    return address;
}

RoomRow makeRoomRow(int ordinal, std::string_view sid) {
    return RoomRow{numberToText(ordinal), Text(sid) + roomNameSuffix, playerAddress(sid)};
}

const Text& roomCell(const RoomRow& row, RoomColumn column) {
    // Static, so the reference returned for count stays valid after the call.
    static const Text none;
    switch (column) {
        case RoomColumn::ordinal:
            return row.ordinal;
        case RoomColumn::name:
            return row.name;
        case RoomColumn::address:
            return row.address;
        case RoomColumn::count:
            break;
    }
    return none;
}

// For example, n = 7 gives countStatusPrefix + "7" + countStatusSuffix.
Text countStatusText(int n) {
    return countStatusPrefix + numberToText(n) + countStatusSuffix;
}

}  // namespace kivo
