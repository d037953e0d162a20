// The codec of an MP4 track, from the first entry of its sample
// descriptions (stsd): H.264 (avc1/avc3 with avcC) and AAC (mp4a with an
// esds of an AAC object type) are read; anything else is named.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "media/mp4_movie.h"

namespace kivo::media::mp4 {

// A codec that is not read, by its entry's name ("hvc1", "mp4a (MP3)").
struct OtherCodec {
    std::string name;
};

using SampleEntry = std::variant<VideoTrack, AudioTrack, OtherCodec>;

// stsd's body. Throws Malformed for an entry of a read codec that is cut
// off or lacks its configuration, and for a table with no entry.
SampleEntry readSampleEntry(std::string_view stsd);

}  // namespace kivo::media::mp4
