// The samples of one MP4 track from its sample table (stbl): where each
// lies in the file (stsc, stco/co64, stsz/stz2), when it is decoded (stts)
// and shown (ctts), and which are key frames (stss).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kivo::media::mp4 {

struct TrackSample {
    std::uint64_t offset = 0;  // in the file
    std::uint32_t size = 0;
    std::uint64_t decodeTime = 0;        // in the track's timescale, from its start
    std::int32_t compositionOffset = 0;  // shown at decodeTime + this
    bool key = true;
};

// The samples stbl's body describes, in decoding order. A table that claims
// more than maxSamples samples is refused before anything is made for them;
// tables that disagree (sizes, times and chunks for different counts), a
// table larger than its box, or a sample past 2^64 throw Malformed.
std::vector<TrackSample> readSampleTable(std::string_view stbl, std::size_t maxSamples);

}  // namespace kivo::media::mp4
