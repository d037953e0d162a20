#include "media/tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kivo::media {

double roomToneHz(std::uint64_t room) {
    return 220.0 * std::exp2(static_cast<double>(room % 24) / 12.0);
}

std::string sineSamplesPcm16(double hz, std::uint64_t first, int count, int sampleRate,
                             int amplitude) {
    std::string out;
    if (count <= 0 || sampleRate <= 0) {
        return out;
    }
    out.reserve(static_cast<std::size_t>(count) * 2);
    const double peak = std::clamp(amplitude, 0, 32767);
    for (int i = 0; i < count; ++i) {
        // The phase in whole turns, kept small so that hours into the stream
        // the sine is as clean as at its start.
        const double turns = std::fmod(
            hz * static_cast<double>(first + static_cast<std::uint64_t>(i)) / sampleRate, 1.0);
        const auto sample =
            static_cast<std::int16_t>(std::lround(peak * std::sin(2 * std::numbers::pi * turns)));
        const auto bits = static_cast<std::uint16_t>(sample);
        out.push_back(static_cast<char>(bits & 0xff));
        out.push_back(static_cast<char>(bits >> 8));
    }
    return out;
}

}  // namespace kivo::media
