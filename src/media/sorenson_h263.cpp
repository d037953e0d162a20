#include "media/sorenson_h263.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "media/forward_dct.h"

namespace kivo::media {
namespace {

// Coefficient positions (v * 8 + u) in transmission order.
constexpr std::array<std::uint8_t, 64> zigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct Code {
    std::uint8_t bits;
    std::uint8_t length;
};

// MCBPC of an intra macroblock without quantizer change, by the chroma
// coded pattern (Cb << 1 | Cr).
constexpr std::array<Code, 4> intraMcbpc = {{{0b1, 1}, {0b001, 3}, {0b010, 3}, {0b011, 3}}};

// CBPY by the luma coded pattern (top left << 3 ... bottom right); intra
// macroblocks send it as it is, inter ones inverted.
constexpr std::array<Code, 16> cbpy = {{{0b0011, 4},
                                        {0b00101, 5},
                                        {0b00100, 5},
                                        {0b1001, 4},
                                        {0b00011, 5},
                                        {0b0111, 4},
                                        {0b000010, 6},
                                        {0b1011, 4},
                                        {0b00010, 5},
                                        {0b000011, 6},
                                        {0b0101, 4},
                                        {0b1010, 4},
                                        {0b0100, 4},
                                        {0b1000, 4},
                                        {0b0110, 4},
                                        {0b11, 2}}};

constexpr std::uint32_t escape = 0b0000011;

// Source format codes of the sizes H.263 and Spark name; 0 and 1 carry
// the size in 8 or 16 bits each.
int sizeCode(int width, int height) {
    struct Named {
        int width;
        int height;
        int code;
    };
    constexpr Named named[] = {
        {352, 288, 2}, {176, 144, 3}, {128, 96, 4}, {320, 240, 5}, {160, 120, 6}};
    for (const Named& n : named) {
        if (n.width == width && n.height == height) {
            return n.code;
        }
    }
    return width <= 255 && height <= 255 ? 0 : 1;
}

// One 8x8 block ready to be written: its intra DC code and AC levels.
struct Block {
    std::uint8_t dc = 0;
    int count = 0;  // AC levels that are not zero
    std::array<std::uint8_t, 63> run{};
    std::array<std::int8_t, 63> level{};
};

void quantizeBlock(const std::uint8_t* samples, int stride, int quantizer, Block& block) {
    int sum = 0;
    bool flat = true;
    const std::uint8_t first = samples[0];
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t s = samples[y * stride + x];
            sum += s;
            flat = flat && s == first;
        }
    }
    // The DC is sent as the block's mean in 8 bits (step 8 on the transform's
    // scale); 0 and 128 are not codes, and 255 stands for 128.
    const int dc = std::clamp((sum + 32) / 64, 1, 254);
    block.dc = static_cast<std::uint8_t>(dc == 128 ? 255 : dc);
    block.count = 0;
    if (flat) {
        // Background blocks: nothing but the DC, and no transform to pay for.
        return;
    }
    std::array<float, 64> coefficients;
    forwardDct8x8(samples, stride, coefficients);
    // The decoder puts level L back at q * (2|L| + 1) (minus 1 for an even q),
    // the middle of [2q|L|, 2q(|L| + 1)); so |L| = |c| / 2q rounded down.
    const float scale = 1.0f / static_cast<float>(2 * quantizer);
    int run = 0;
    for (int i = 1; i < 64; ++i) {
        const float c = coefficients[zigzag[i]];
        const int magnitude = std::min(static_cast<int>(std::fabs(c) * scale), 127);
        if (magnitude == 0) {
            ++run;
            continue;
        }
        block.run[block.count] = static_cast<std::uint8_t>(run);
        block.level[block.count] = static_cast<std::int8_t>(c < 0 ? -magnitude : magnitude);
        ++block.count;
        run = 0;
    }
}

void writeBlock(BitWriter& out, const Block& block) {
    out.put(block.dc, 8);
    for (int i = 0; i < block.count; ++i) {
        writeEscapedCoefficient(out, i + 1 == block.count, block.run[i], block.level[i]);
    }
}

}  // namespace

void writeSparkIntraHeader(BitWriter& out, const SparkPictureHeader& header) {
    out.put(1, 17);  // picture start code
    out.put(0, 5);   // version 0: H.263's escape codes
    out.put(static_cast<std::uint32_t>(header.temporalReference) & 0xff, 8);
    const int code = sizeCode(header.width, header.height);
    out.put(static_cast<std::uint32_t>(code), 3);
    if (code <= 1) {
        const int bits = code == 0 ? 8 : 16;
        out.put(static_cast<std::uint32_t>(header.width), bits);
        out.put(static_cast<std::uint32_t>(header.height), bits);
    }
    out.put(0, 2);  // intra picture
    out.put(0, 1);  // no deblocking filter
    out.put(static_cast<std::uint32_t>(header.quantizer), 5);
    out.put(0, 1);  // no extra information
}

void writeEscapedCoefficient(BitWriter& out, bool last, int run, int level) {
    out.put(escape, 7);
    out.put(last ? 1 : 0, 1);
    out.put(static_cast<std::uint32_t>(std::clamp(run, 0, 63)), 6);
    out.put(static_cast<std::uint32_t>(std::clamp(level, -127, 127)) & 0xff, 8);
}

std::string encodeSparkIntraPicture(const YuvPicture& picture, int temporalReference,
                                    int quantizer) {
    if (picture.width % 16 != 0 || picture.height % 16 != 0 || picture.width > 65535 ||
        picture.height > 65535) {
        throw std::invalid_argument("Spark pictures here are whole macroblocks up to 65535 wide");
    }
    const auto lumaSize = static_cast<std::size_t>(picture.width) * picture.height;
    if (picture.y.size() != lumaSize || picture.cb.size() != lumaSize / 4 ||
        picture.cr.size() != lumaSize / 4) {
        throw std::invalid_argument("the picture's planes do not match its size");
    }
    if (quantizer < 1 || quantizer > 31) {
        throw std::invalid_argument("the quantizer is 1..31");
    }
    BitWriter out;
    writeSparkIntraHeader(out, {picture.width, picture.height, temporalReference, quantizer});
    const int lumaStride = picture.width;
    const int chromaStride = picture.width / 2;
    std::array<Block, 6> blocks;
    // Macroblocks in raster order, no group-of-blocks headers.
    for (int mbY = 0; mbY < picture.height / 16; ++mbY) {
        for (int mbX = 0; mbX < picture.width / 16; ++mbX) {
            const std::uint8_t* luma = picture.y.data() + (mbY * 16) * lumaStride + mbX * 16;
            const int chromaOffset = (mbY * 8) * chromaStride + mbX * 8;
            quantizeBlock(luma, lumaStride, quantizer, blocks[0]);
            quantizeBlock(luma + 8, lumaStride, quantizer, blocks[1]);
            quantizeBlock(luma + 8 * lumaStride, lumaStride, quantizer, blocks[2]);
            quantizeBlock(luma + 8 * lumaStride + 8, lumaStride, quantizer, blocks[3]);
            quantizeBlock(picture.cb.data() + chromaOffset, chromaStride, quantizer, blocks[4]);
            quantizeBlock(picture.cr.data() + chromaOffset, chromaStride, quantizer, blocks[5]);
            int pattern = 0;  // block 0 in bit 5 ... block 5 in bit 0
            for (const Block& block : blocks) {
                pattern = pattern << 1 | (block.count > 0 ? 1 : 0);
            }
            const Code mcbpc = intraMcbpc[pattern & 3];
            const Code luma4 = cbpy[pattern >> 2];
            out.put(mcbpc.bits, mcbpc.length);
            out.put(luma4.bits, luma4.length);
            for (const Block& block : blocks) {
                writeBlock(out, block);
            }
        }
    }
    return out.finish();
}

}  // namespace kivo::media
