#include "demo/player_page.h"

#include <algorithm>
#include <array>

#include "media/live_room_stream.h"

namespace kivo {
namespace {

// Segments a..g: top, upper right, lower right, bottom, lower left, upper
// left, middle; bit 0 is a.
constexpr std::array<std::uint8_t, 10> digitSegments{0x3f, 0x06, 0x5b, 0x4f, 0x66,
                                                     0x6d, 0x7d, 0x07, 0x7f, 0x6f};
constexpr std::uint8_t dashSegments = 0x40;

// The boxes of the segments set in mask, for a digit w wide and 2w high at (x, y).
void addDigit(std::vector<swf::Box>& boxes, std::uint8_t mask, int x, int y, int w) {
    const int t = std::max(1, w / 5);  // stroke
    const int h = 2 * w;
    const int half = (h - t) / 2;
    const std::array<swf::Box, 7> segments{{
        {x + t, y, w - 2 * t, t},                // a
        {x + w - t, y + t, t, half - t},         // b
        {x + w - t, y + half + t, t, half - t},  // c
        {x + t, y + h - t, w - 2 * t, t},        // d
        {x, y + half + t, t, half - t},          // e
        {x, y + t, t, half - t},                 // f
        {x + t, y + half, w - 2 * t, t},         // g
    }};
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (mask & (1u << i)) {
            boxes.push_back(segments[i]);
        }
    }
}

}  // namespace

std::vector<swf::Box> sevenSegmentBoxes(std::string_view text, swf::Box area) {
    text = text.substr(0, maxDigits);
    std::vector<swf::Box> boxes;
    if (text.empty()) {
        return boxes;
    }
    const int count = static_cast<int>(text.size());
    // Digits with a gap of a third of their width, as large as the area allows.
    const int w = std::min(area.width * 3 / (4 * count - 1), area.height / 2);
    if (w < 5) {
        return boxes;
    }
    const int gap = w / 3;
    const int total = count * w + (count - 1) * gap;
    int x = area.left + (area.width - total) / 2;
    const int y = area.top + (area.height - 2 * w) / 2;
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        addDigit(boxes, digit ? digitSegments[static_cast<std::size_t>(c - '0')] : dashSegments, x,
                 y, w);
        x += w + gap;
    }
    return boxes;
}

std::string demoLiveStreamPath(std::string_view topSid) {
    std::string path = "/live/";
    path.append(topSid).append(".flv");
    return path;
}

bool isDemoRoomNumber(std::string_view topSid) {
    return !topSid.empty() && topSid.size() <= maxDigits &&
           std::all_of(topSid.begin(), topSid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

swf::Box fitInside(int width, int height, swf::Box area) {
    if (width <= 0 || height <= 0 || area.width <= 0 || area.height <= 0) {
        return {area.left, area.top, 0, 0};
    }
    // Whichever side runs out first sets the scale.
    const bool wider =
        static_cast<long long>(width) * area.height > static_cast<long long>(height) * area.width;
    const int w =
        wider ? area.width : static_cast<int>(static_cast<long long>(area.height) * width / height);
    const int h =
        wider ? static_cast<int>(static_cast<long long>(area.width) * height / width) : area.height;
    return {area.left + (area.width - w) / 2, area.top + (area.height - h) / 2, w, h};
}

namespace {

constexpr int demoMargin = 16;
constexpr int demoNumberBand = 56;  // the number's band, margins included
constexpr int demoFrameWidth = 4;

}  // namespace

swf::Box demoNumberArea() {
    return {demoMargin, demoMargin / 2, demoMovieWidth - 2 * demoMargin,
            demoNumberBand - demoMargin};
}

swf::Box demoVideoArea() {
    const swf::Box below{demoMargin, demoNumberBand, demoMovieWidth - 2 * demoMargin,
                         demoMovieHeight - demoNumberBand - demoMargin};
    return fitInside(media::liveWidth, media::liveHeight, below);
}

std::string demoPlayerMovie(std::string_view topSid) {
    swf::MovieWriter movie(demoMovieWidth, demoMovieHeight, 12);
    movie.setBackground(demoMovieBackground);
    // A thin frame just outside the video, then the room number above it.
    const swf::Box video = demoVideoArea();
    const int f = demoFrameWidth;
    const swf::Box frame[] = {{video.left - f, video.top - f, video.width + 2 * f, f},
                              {video.left - f, video.top + video.height, video.width + 2 * f, f},
                              {video.left - f, video.top, f, video.height},
                              {video.left + video.width, video.top, f, video.height}};
    movie.placeBoxes({0x8a, 0x9a, 0x3c}, frame);
    movie.placeBoxes(demoMovieDigits, sevenSegmentBoxes(topSid, demoNumberArea()));
    if (isDemoRoomNumber(topSid)) {
        movie.placeVideo("liveVideo", video);
        swf::ActionList play;
        // One frame, stopped as well: the stream starts once and plays on.
        play.pushString(demoLiveStreamPath(topSid)).playStream("liveVideo").stop();
        movie.doActions(play);
    }
    movie.showFrame();
    return movie.finish();
}

}  // namespace kivo
