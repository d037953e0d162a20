// MP4 made FLV as it arrives, from any bytes in pieces of any size: the
// remuxer reads nothing out of bounds, holds no more than its limits, and
// hands on either FLV or the bytes exactly as they came.
//
// Input: one byte for the size of the pieces, then the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "media/mp4_to_flv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t pieceBytes = 1 + data[0] % 64;
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    // Small limits, so that the held and refused paths are reached.
    kivo::media::Mp4ToFlv remuxer(
        {.maxHeldBytes = 4096, .maxMovieBoxBytes = 2048, .maxSamples = 256});
    std::string out;
    for (std::size_t at = 0; at < file.size(); at += pieceBytes) {
        remuxer.push(file.substr(at, pieceBytes), out);
    }
    remuxer.finish(out);
    if (remuxer.remuxing() ? !out.starts_with("FLV\x01") : out != file) {
        kivo::fuzz::fail(remuxer.remuxing() ? "remuxed output is not FLV"
                                            : "a refused file did not pass unchanged",
                         {{"reason", remuxer.passThroughReason()},
                          {"input", kivo::fuzz::hex(file.substr(0, 256))}});
    }
    return 0;
}
