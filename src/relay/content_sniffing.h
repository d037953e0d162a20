// Content the Flash plug-in showed from any host (movies, pictures, sound,
// video) told from data, which it gave a movie only by the data's host's
// policy file. Toolkit-free.
#pragma once

#include <string_view>

namespace kivo {

// True when firstBytes, the first bytes of an answer as they arrived, start
// a file of a kind the plug-in showed, its header checked field by field: a
// movie (SWF), an FLV or MP4 video, an MP3 sound (an ID3 tag or Layer III
// frames), a JPEG, PNG or GIF picture. Too few bytes to tell is not
// content. The content type plays no part: a site names its answers as it
// likes, and data sent as image/png is still data.
bool isShownContent(std::string_view contentType, std::string_view firstBytes);

}  // namespace kivo
