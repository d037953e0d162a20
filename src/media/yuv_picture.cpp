/*
 * Holds the three planes of a 4:2:0 picture and paints clipped rectangles into them; each chroma
 * sample covers 2x2 luma samples, so chroma coordinates are luma coordinates halved.
 */
#include "media/yuv_picture.h"

#include <algorithm>
#include <stdexcept>

namespace kivo::media {

YuvPicture::YuvPicture(int w, int h, YuvColor color) : width(w), height(h) {
    // Even sizes make lumaSize / 4 exact: a 6x4 picture has 24 luma samples and 6 (3x2) samples in
    // each chroma plane.
    if (w <= 0 || h <= 0 || w % 2 != 0 || h % 2 != 0) {
        throw std::invalid_argument("a 4:2:0 picture needs an even, positive size");
    }
    const auto lumaSize = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    y.assign(lumaSize, color.y);
    cb.assign(lumaSize / 4, color.cb);
    cr.assign(lumaSize / 4, color.cr);
}

void YuvPicture::fillRect(int left, int top, int w, int h, YuvColor color) {
    const int x0 = std::max(left, 0);
    const int y0 = std::max(top, 0);
    const int x1 = std::min(left + w, width);
    const int y1 = std::min(top + h, height);
    // A zero or negative size, or a rectangle fully outside the picture, paints nothing.
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    for (int row = y0; row < y1; ++row) {
        auto* line = y.data() + static_cast<std::size_t>(row) * width;
        std::fill(line + x0, line + x1, color.y);
    }
    const int chromaWidth = width / 2;
    // Chroma rows run from y0/2 up to ceil(y1/2), and columns work the same way: luma rows 1..2
    // (y0 1, y1 3) paint chroma rows 0 and 1.
    for (int row = y0 / 2; row < (y1 + 1) / 2; ++row) {
        const std::size_t offset = static_cast<std::size_t>(row) * chromaWidth;
        std::fill(cb.data() + offset + x0 / 2, cb.data() + offset + (x1 + 1) / 2, color.cb);
        std::fill(cr.data() + offset + x0 / 2, cr.data() + offset + (x1 + 1) / 2, color.cr);
    }
}

}  // namespace kivo::media
