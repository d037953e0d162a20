// The stand-in for the room player: a Flash movie showing the requested
// room's number, drawn with shapes so that no font is needed, and the
// room's live stream over it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "demo/swf_writer.h"

namespace kivo {

// Path of the player movie on the player host.
inline constexpr std::string_view demoPlayerPath = "/r/rc/veltrano/main/1/16/main.swf";
inline constexpr std::string_view flashContentType = "application/x-shockwave-flash";

// Stage size and colours of the demo movie.
inline constexpr int demoMovieWidth = 480;
inline constexpr int demoMovieHeight = 360;
inline constexpr swf::Color demoMovieBackground{0x1d, 0x2b, 0x12};
inline constexpr swf::Color demoMovieDigits{0xe8, 0xf0, 0xd8};

// Seven-segment digits for text (at most maxDigits characters; anything
// but 0-9 is a dash), each digitWidth x 2 * digitWidth, centred in area.
inline constexpr std::size_t maxDigits = 12;
std::vector<swf::Box> sevenSegmentBoxes(std::string_view text, swf::Box area);

// Absolute path of room topSid's live stream (FLV) on the player host:
// "/live/" + topSid + ".flv", whatever topSid holds.
std::string demoLiveStreamPath(std::string_view topSid);

// Whether topSid names a room with a stream: 1 to maxDigits decimal digits.
bool isDemoRoomNumber(std::string_view topSid);

// The demo player movie for room topSid: the frame and the room number,
// and in front of them a video covering the stage that plays the room's
// live stream once (for a topSid that isDemoRoomNumber; else no video).
// Where the stream fails, the number stays in sight.
std::string demoPlayerMovie(std::string_view topSid);

}  // namespace kivo
