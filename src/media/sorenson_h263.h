// Sorenson Spark, the H.263 variant of Flash video (FLV video codec 2):
// intra pictures only, every coefficient in H.263's escape form. That costs
// some bits per coefficient but keeps the encoder short and cheap, and the
// pictures it is made for are mostly flat.
#pragma once

#include <string>

#include "media/bit_writer.h"
#include "media/yuv_picture.h"

namespace kivo::media {

struct SparkPictureHeader {
    int width = 0;
    int height = 0;
    int temporalReference = 0;  // its low 8 bits are written
    int quantizer = 1;          // 1..31
};

// The header of an intra picture: start code, version 0 (H.263's own
// escape codes), temporal reference, size (one of the standard sizes' codes,
// else the size in 8 or 16 bits each), picture type intra, no deblocking,
// quantizer, no extra information.
void writeSparkIntraHeader(BitWriter& out, const SparkPictureHeader& header);

// One transform coefficient as escape, LAST, RUN (6 bits) and LEVEL (8 bits).
// level is cut to -127..127 (-128 is not a level); a zero coefficient is
// never written, it only counts in the next one's run.
void writeEscapedCoefficient(BitWriter& out, bool last, int run, int level);

// picture as one intra picture: the bytes of an FLV video tag after its
// first byte. Width and height must be multiples of 16 up to 65535 and the
// quantizer 1..31; std::invalid_argument otherwise.
std::string encodeSparkIntraPicture(const YuvPicture& picture, int temporalReference,
                                    int quantizer);

}  // namespace kivo::media
