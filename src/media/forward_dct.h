// The 8x8 forward DCT of the video encoder.
#pragma once

#include <array>
#include <cstdint>

namespace kivo::media {

// out[v * 8 + u]: the orthonormal DCT-II of the 8x8 samples starting at
// samples (rows stride bytes apart), u the horizontal and v the vertical
// frequency. out[0] is 8 times the mean, the scale H.263's inverse
// transform expects.
void forwardDct8x8(const std::uint8_t* samples, int stride, std::array<float, 64>& out);

}  // namespace kivo::media
