// The steady tone of a room's live stream.
#pragma once

#include <cstdint>
#include <string>

namespace kivo::media {

// 220 Hz raised by (room mod 24) semitones: 220 to about 831 Hz, so that
// neighbouring rooms sound apart.
double roomToneHz(std::uint64_t room);

// count samples of a sine of frequency hz and peak amplitude (0..32767)
// as 16-bit little-endian PCM, starting at sample index first of a tone
// that began at index 0: consecutive calls join without a click.
std::string sineSamplesPcm16(double hz, std::uint64_t first, int count, int sampleRate,
                             int amplitude);

}  // namespace kivo::media
