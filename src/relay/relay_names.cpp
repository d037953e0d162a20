/*
 * Builds and reads the relay's loopback host names. An origin's text is base32-encoded with a
 * lower-case alphabet, cut into labels, then followed by the token and ".localhost".
 * originOfRelayHost reverses this and rebuilds the name, accepting only the exact spelling
 * relayHostName produces. relayOriginOf parses absolute http(s) addresses into origins, and
 * newRelayToken draws a random hex label.
 */
#include "relay/relay_names.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>

#include "text/ascii.h"

namespace kivo {
namespace {

constexpr std::string_view base32Alphabet = "abcdefghijklmnopqrstuvwxyz234567";
constexpr std::string_view localhostSuffix = ".localhost";
constexpr std::size_t maxLabel = 63;

// Takes 5 bits at a time from the top and pads the last group with zero bits, without '=' padding.
// For example, "h" (0x68, 01101000) gives 01101 = 13 = 'n', then 000 padded to 00000 = 'a', so
// "na". Only the low bits of buffer are read, so bits shifted off the top do no harm.
std::string base32(std::string_view bytes) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 5) {
            out += base32Alphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    if (bits > 0) {
        out += base32Alphabet[(buffer << (5 - bits)) & 31];
    }
    return out;
}

// Leftover bits short of a byte are dropped, so "na" decodes to "h". Nonzero leftover bits are not
// rejected here; the round trip in originOfRelayHost refuses such spellings.
std::optional<std::string> fromBase32(std::string_view text) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const std::size_t value = base32Alphabet.find(c);
        if (value == std::string_view::npos) {
            return std::nullopt;
        }
        buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
        bits += 5;
        if (bits >= 8) {
            out += static_cast<char>((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    return out;
}

bool isHostNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool isIpv6Byte(char c) {
    return (c >= 'a' && c <= 'f') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

// Accepts 1 to 65535; port 0 is refused.
std::optional<int> portOf(std::string_view digits) {
    const std::optional<int> port = parseAsciiDecimal(digits, 65535);
    return port && *port >= 1 ? port : std::nullopt;
}

}  // namespace

std::string RelayOrigin::text() const {
    return (secure ? "https://" : "http://") + host + ":" + std::to_string(port);
}

std::optional<RelayOrigin> relayOriginOf(std::string_view address) {
    const std::string scheme =
        asciiLowered(address.substr(0, std::min<std::size_t>(8, address.size())));
    RelayOrigin origin;
    if (scheme.starts_with("http://")) {
        address.remove_prefix(7);
    } else if (scheme == "https://") {
        origin.secure = true;
        origin.port = 443;
        address.remove_prefix(8);
    } else {
        return std::nullopt;
    }
    // The authority ends at the first '/', '?' or '#', and is lower-cased so that host names
    // compare in one case.
    const std::string authority = asciiLowered(address.substr(0, address.find_first_of("/?#")));
    std::string_view rest = authority;
    std::size_t hostEnd = 0;
    if (rest.starts_with('[')) {
        hostEnd = rest.find(']');
        // hostEnd == 1 is "[]", an empty address.
        if (hostEnd == rest.npos || hostEnd == 1 ||
            !std::all_of(rest.begin() + 1, rest.begin() + static_cast<long>(hostEnd), isIpv6Byte)) {
            return std::nullopt;
        }
        ++hostEnd;
    } else {
        hostEnd = std::min(rest.find(':'), rest.size());
        if (hostEnd == 0 ||
            !std::all_of(rest.begin(), rest.begin() + static_cast<long>(hostEnd), isHostNameByte)) {
            return std::nullopt;  // also credentials ("@"): not carried
        }
    }
    origin.host = std::string(rest.substr(0, hostEnd));
    rest.remove_prefix(hostEnd);
    // Anything after the host must be ':' and a valid port. A bare ':' or other trailing text
    // refuses the address.
    if (!rest.empty()) {
        const std::optional<int> port =
            rest.starts_with(':') ? portOf(rest.substr(1)) : std::nullopt;
        if (!port) {
            return std::nullopt;
        }
        origin.port = *port;
    }
    // Longer texts would make a host name beyond what relayHostName can fit.
    if (origin.text().size() > maxRelayOriginText) {
        return std::nullopt;
    }
    return origin;
}

std::string newRelayToken() {
    std::random_device device;
    std::string token;
    // Four 8-digit hex chunks make 32 characters, which are cut to 20.
    for (int i = 0; i < 4; ++i) {
        char chunk[9];
        std::snprintf(chunk, sizeof chunk, "%08x", device());
        token += chunk;
    }
    return token.substr(0, 20);
}

std::string relayHostName(const RelayOrigin& origin, std::string_view token) {
    const std::string encoded = base32(origin.text());
    std::string name;
    // Each label, including the last, is followed by a dot, so the token follows directly.
    for (std::size_t at = 0; at < encoded.size(); at += maxLabel) {
        name.append(encoded, at, maxLabel).append(".");
    }
    return name + std::string(token) + std::string(localhostSuffix);
}

std::string relayTokenOf(std::string_view hostHeader) {
    // rfind gives npos when there is no port, and substr then keeps the whole value.
    std::string host = asciiLowered(hostHeader.substr(0, hostHeader.rfind(':')));
    if (!host.ends_with(localhostSuffix)) {
        return {};
    }
    host.resize(host.size() - localhostSuffix.size());
    const std::size_t dot = host.rfind('.');
    return dot == host.npos ? std::string() : host.substr(dot + 1);
}

std::optional<RelayOrigin> originOfRelayHost(std::string_view hostHeader, std::string_view token) {
    if (token.empty() || token.size() > maxRelayToken) {
        return std::nullopt;
    }
    std::string host = asciiLowered(hostHeader);
    // The port is checked for range but not kept; only the name carries the origin.
    if (const std::size_t colon = host.rfind(':'); colon != host.npos) {
        if (!portOf(std::string_view(host).substr(colon + 1))) {
            return std::nullopt;
        }
        host.resize(colon);
    }
    const std::string suffix = "." + asciiLowered(token) + std::string(localhostSuffix);
    // Equal sizes mean the name has no labels before the token.
    if (!host.ends_with(suffix) || host.size() == suffix.size()) {
        return std::nullopt;
    }
    host.resize(host.size() - suffix.size());
    std::string encoded;
    std::size_t start = 0;
    // Running to start == size makes an empty label fail, so a leading, doubled or trailing dot
    // refuses the name. The loop ends once start passes the end.
    while (start <= host.size()) {
        const std::size_t dot = std::min(host.find('.', start), host.size());
        const std::size_t length = dot - start;
        if (length == 0 || length > maxLabel) {
            return std::nullopt;
        }
        encoded.append(host, start, length);
        start = dot + 1;
    }
    const std::optional<std::string> text = fromBase32(encoded);
    if (!text) {
        return std::nullopt;
    }
    std::optional<RelayOrigin> origin = relayOriginOf(*text);
    // Only the one spelling the program makes names an origin.
    if (!origin || origin->text() != *text ||
        relayHostName(*origin, asciiLowered(token)) != host + suffix) {
        return std::nullopt;
    }
    return origin;
}

}  // namespace kivo
