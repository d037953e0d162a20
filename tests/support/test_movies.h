// Flash movies (SWF version 8, ActionScript 2) the player tests play, each
// 320 x 240 on a background of one colour. Their requests go to "vars.txt"
// beside the movie with the topSid the movie was given, so that a site can
// tell which movie asked, and when.
#pragma once

#include <string>

#include "demo/swf_writer.h"

namespace kivo::test {

inline constexpr swf::Color scriptMovieBackground{0x30, 0x90, 0x50};

// Twice a second, and only while flash.external.ExternalInterface.available
// is true, loads variables into _level0 from
// "vars.txt?topSid=" + topSid + "&script=1". Without script access it
// requests nothing.
std::string scriptAccessMovie();

// As scriptAccessMovie, but each time first calls through
// ExternalInterface.call kivoStop(), kivoLoadData(null) and
// kivoLoadData(""), then loads "vars.txt?topSid=" + topSid + "&calls=1":
// its requests going on show that those calls changed nothing.
std::string helperCallingMovie();

// Fills the stage with background and plays in a video object covering it
// the FLV stream at the address in its variable src (relative to the movie
// or absolute), started once on the first frame; then loads variables from
// "vars.txt?topSid=" + topSid + "&stream=1", once.
std::string streamMovie(swf::Color background);
// The same on a stage of width x height at framesPerSecond (the one above:
// 320 x 240 at 12).
std::string streamMovie(swf::Color background, int width, int height, int framesPerSecond);

// As a movie of another site's player does: first plays
// in a video object covering the stage the FLV stream at the address in its
// variable src, loads variables into _level0 from the address in data, and
// loads "vars.txt?topSid=" + topSid + "&started=1"; then, for 15 s, on
// every frame (4 a second) on which the variable crossAnswer has a value,
// loads "vars.txt?topSid=" + topSid + "&answer=" + crossAnswer (the data it
// read from that address).
std::string crossHostMovie(swf::Color background);

// Once: goes to the address in its variable "to" in the window its variable
// "target" names (getURL, as players open links); then, twice a second,
// loads "vars.txt?topSid=" + topSid + "&playing=1".
std::string navigatingMovie();

// Once, with script access: runs the script in its variable script as the
// page's own (ExternalInterface.call with it as the function), then loads
// "vars.txt?topSid=" + topSid + "&started=1".
std::string pageScriptMovie();

}  // namespace kivo::test
