// The stand-in for the room player: a small page naming the requested room.
#pragma once

#include <string>
#include <string_view>

namespace kivo {

// Path of the player movie on the player host.
inline constexpr std::string_view demoPlayerPath = "/r/rc/veltrano/main/1/16/main.swf";

// UTF-8 HTML whose title and body name the room topSid (escaped).
std::string demoPlayerPage(std::string_view topSid);

}  // namespace kivo
