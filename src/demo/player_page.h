// The stand-in for the room player: a Flash movie showing the requested
// room's number, drawn with shapes so that no font is needed, and beside
// it the room's live stream in the stream's own shape.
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

// The largest box of width:height's shape inside area, centred in it (a
// letterbox); empty for an empty shape or area.
swf::Box fitInside(int width, int height, swf::Box area);

// Where the demo movie shows the room number: a band along the stage's top.
swf::Box demoNumberArea();
// Where it shows the live stream: the rest of the stage below that band,
// letterboxed to the stream's shape (media/live_room_stream.h).
swf::Box demoVideoArea();

// The demo player movie for room topSid: the room number above the video,
// a frame around the video, and the video playing the room's live stream
// once in its own shape (for a topSid that isDemoRoomNumber; else no
// video). The number stays in sight whatever the stream does.
std::string demoPlayerMovie(std::string_view topSid);

}  // namespace kivo
