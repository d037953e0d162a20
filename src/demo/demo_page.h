// The demo site's home page: a live-room listing in GBK with a few dozen room
// markers among ordinary page text, plus markers that look right but must not
// be taken as rooms.
#pragma once

#include <string>
#include <vector>

#include "text/text.h"

namespace kivo {

// The whole home page, GBK bytes.
Text demoHomePage();
// The data-sid values of the page's genuine markers, in page order (a room
// listed twice appears twice).
std::vector<std::string> demoRoomSids();

}  // namespace kivo
