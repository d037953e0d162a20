// Resource bounds of one transfer.
#pragma once

#include <chrono>
#include <optional>

namespace kivo {

// A transfer that breaks one of these bounds fails: empty body, no header
// block, the reason in RequestArgs::error. A time-out of zero or less is not
// applied; negative counts are read as 0.
struct RequestLimits {
    // Name lookup, TCP connect, proxy tunnel and TLS handshake together.
    std::chrono::milliseconds connectTimeout{60'000};
    // Once connected, the transfer fails when no byte moves for this long.
    std::chrono::milliseconds stallTimeout{30'000};
    // Once connected, the transfer fails when fewer than minBytesPerSecond
    // arrive over minRateWindow (a trickle that never stalls outright); not
    // applied while the caller is not reading. Zero: no minimum.
    long minBytesPerSecond = 0;
    std::chrono::seconds minRateWindow{30};
    int maxRedirects = 20;
    // Bounds the body and, separately, the response header bytes.
    long long maxBodyBytes = 512LL * 1024 * 1024;
    // Bounds the response header bytes instead, when set: for a body that
    // streams through and is never held, such as a live stream.
    std::optional<long long> maxHeaderBytes;
};

}  // namespace kivo
