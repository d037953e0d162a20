// A picture in YUV 4:2:0 (one chroma sample per 2x2 luma samples), the
// layout the video encoder takes.
#pragma once

#include <cstdint>
#include <vector>

namespace kivo::media {

struct YuvColor {
    std::uint8_t y = 0;
    std::uint8_t cb = 128;
    std::uint8_t cr = 128;
};

// BT.601 studio range (Y 16..235), what Flash players and decoders assume.
constexpr YuvColor yuvFromRgb(int r, int g, int b) {
    const auto clamp = [](int v) {
        return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    return {clamp(16 + (66 * r + 129 * g + 25 * b + 128) / 256),
            clamp(128 + (-38 * r - 74 * g + 112 * b + 128) / 256),
            clamp(128 + (112 * r - 94 * g - 18 * b + 128) / 256)};
}

struct YuvPicture {
    // A picture of width x height (both even) filled with color.
    YuvPicture(int width, int height, YuvColor color);

    int width;
    int height;
    std::vector<std::uint8_t> y;   // width x height, rows top down
    std::vector<std::uint8_t> cb;  // width/2 x height/2
    std::vector<std::uint8_t> cr;  // width/2 x height/2

    // Paints the rectangle [left, left + w) x [top, top + h), cut to the
    // picture; chroma covers the 2x2 cells the rectangle touches.
    void fillRect(int left, int top, int w, int h, YuvColor color);
};

}  // namespace kivo::media
