/*
 * Computes the 8x8 two-dimensional DCT-II as two passes of one-dimensional transforms over a
 * cosine table that is built once, on first use. Each output of a pass costs 8 multiplies, so a
 * block costs 1024 in all rather than the 4096 of the direct double sum. The per-row scale makes
 * each pass orthonormal.
 */
#include "media/forward_dct.h"

#include <cmath>
#include <numbers>

namespace kivo::media {
namespace {

// basis[k * 8 + n] = c(k) / 2 * cos((2n + 1) k pi / 16), c(0) = 1 / sqrt(2).
const std::array<float, 64>& basis() {
    // A function-local static is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe.
    static const std::array<float, 64> table = [] {
        std::array<float, 64> t{};
        for (int k = 0; k < 8; ++k) {
            // sqrt2 / 4 is c(0) / 2. A flat block of 128 gives 8 * 0.3536 * 128 = 362.04 per row,
            // then 8 * 0.3536 * 362.04 = 1024 = 8 * 128 in out[0].
            const double scale = k == 0 ? std::numbers::sqrt2 / 4 : 0.5;
            for (int n = 0; n < 8; ++n) {
                t[k * 8 + n] =
                    static_cast<float>(scale * std::cos((2 * n + 1) * k * std::numbers::pi / 16));
            }
        }
        return t;
    }();
    return table;
}

}  // namespace

void forwardDct8x8(const std::uint8_t* samples, int stride, std::array<float, 64>& out) {
    const auto& c = basis();
    // Rows first (horizontal frequencies), then columns.
    std::array<float, 64> rows;
    for (int y = 0; y < 8; ++y) {
        float line[8];
        for (int x = 0; x < 8; ++x) {
            // Each row is widened to float once, so the 64 multiply-adds of the row read no bytes.
            line[x] = samples[y * stride + x];
        }
        for (int u = 0; u < 8; ++u) {
            float sum = 0;
            for (int x = 0; x < 8; ++x) {
                sum += c[u * 8 + x] * line[x];
            }
            rows[y * 8 + u] = sum;
        }
    }
    // The column pass reads rows[y * 8 + u] down each column u, so it transforms the row pass's
    // output vertically without a transpose.
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            float sum = 0;
            for (int y = 0; y < 8; ++y) {
                sum += c[v * 8 + y] * rows[y * 8 + u];
            }
            out[v * 8 + u] = sum;
        }
    }
}

}  // namespace kivo::media
