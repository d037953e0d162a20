// The picture of a room's live stream: the room number large and a running
// clock below it, in segment digits drawn as rectangles (no font files).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "media/yuv_picture.h"

namespace kivo::media {

// "MM:SS.t" of elapsed (tenths rounded down); the minutes go on past 99.
std::string streamClockText(std::chrono::milliseconds elapsed);

// A width x height picture (even sizes) of room's number and
// streamClockText(elapsed), light on a dark olive background.
YuvPicture drawRoomPicture(std::uint64_t room, std::chrono::milliseconds elapsed, int width,
                           int height);

}  // namespace kivo::media
