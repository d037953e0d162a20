/*
 * Turns text and socket addresses into a family tag plus 16 bytes, IPv4 using the first four.
 * parse accepts only the canonical spellings a resolver prints. fromHost also accepts every IPv4
 * spelling inet_aton takes, splitting the text into parts with atonPart and then packing them into
 * 32 bits. IPv6 in both paths goes through inet_pton on a NUL-terminated copy. text converts back
 * to canonical form.
 */
#include "relay/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "text/ascii.h"

namespace kivo {
namespace {

// A dotted quad as resolvers print it: four decimal parts, no leading zeros.
std::optional<IpAddress> dottedQuad(std::string_view text) {
    IpAddress address;
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        // The first three parts end at a dot; the fourth takes the rest, so "1.2.3.4.5" fails
        // because its last part "4.5" holds a dot.
        const std::size_t end = i < 3 ? text.find('.', pos) : text.size();
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view part = text.substr(pos, end - pos);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0') ||
            !std::all_of(part.begin(), part.end(), [](char c) { return isAsciiDigit(c); })) {
            return std::nullopt;
        }
        int value = 0;
        for (const char c : part) {
            value = value * 10 + (c - '0');
        }
        if (value > 255) {
            return std::nullopt;
        }
        address.bytes[i] = static_cast<std::uint8_t>(value);
        pos = end + 1;
    }
    return address;
}

// IPv6 text, a zone after '%' ignored.
std::optional<IpAddress> ipv6(std::string_view text) {
    if (const std::size_t zone = text.find('%'); zone != std::string_view::npos) {
        // A '%' with nothing after it, as in "fe80::1%", is not an address.
        if (zone + 1 == text.size()) {
            return std::nullopt;
        }
        text = text.substr(0, zone);
    }
    // Longer text is no address; the copy below must not stop at a NUL.
    if (text.size() >= INET6_ADDRSTRLEN || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string copy(text);
    IpAddress address{IpAddress::Family::v6, {}};
    if (::inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) != 1) {
        return std::nullopt;
    }
    return address;
}

// One part of an inet_aton spelling: decimal, octal after a leading "0",
// hexadecimal after "0x" (a bare "0x" is 0, as inet_aton reads it).
std::optional<std::uint32_t> atonPart(std::string_view part) {
    if (part.empty()) {
        return std::nullopt;
    }
    unsigned base = 10;
    // "0x1f" is read in base 16 and "017" in base 8. A lone "0" stays decimal. "0x" leaves no
    // digits and returns 0.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (const char c : part) {
        const int digit = asciiHexValue(c);
        // asciiHexValue gives every hex digit; anything not below the base fails, so "08" is
        // refused as octal.
        if (digit < 0 || static_cast<unsigned>(digit) >= base) {
            return std::nullopt;
        }
        value = value * base + static_cast<unsigned>(digit);
        // Checked after every digit, so the 64-bit accumulator never overflows and parts above 32
        // bits are refused.
        if (value > 0xffffffffu) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// IPv4 in every spelling inet_aton takes: one to four parts, the last
// filling the bytes the others leave ("127.1" is 127.0.0.1).
std::optional<IpAddress> atonSpelling(std::string_view text) {
    std::uint32_t parts[4] = {};
    int count = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t end = std::min(text.find('.', pos), text.size());
        const auto part = atonPart(text.substr(pos, end - pos));
        // A fifth part fails; an empty part fails too, so "1..2" or a leading dot is refused.
        if (!part || count == 4) {
            return std::nullopt;
        }
        parts[count++] = *part;
        if (end == text.size()) {
            break;
        }
        pos = end + 1;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < count - 1; ++i) {
        if (parts[i] > 0xff) {
            return std::nullopt;
        }
        value |= parts[i] << (8 * (3 - i));
    }
    // The last part fills the bytes the earlier parts leave. For "127.1": count 2, value 127<<24,
    // lastBits 24, and 1>>24 is 0, giving 127.0.0.1. With one part lastBits is 32, and the test is
    // skipped so no shift by 32 happens.
    const int lastBits = 8 * (5 - count);
    if (lastBits < 32 && parts[count - 1] >> lastBits != 0) {
        return std::nullopt;
    }
    value |= parts[count - 1];
    IpAddress address;
    for (int i = 0; i < 4; ++i) {
        address.bytes[i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
    }
    return address;
}

}  // namespace

std::optional<IpAddress> IpAddress::parse(std::string_view numeric) {
    if (numeric.find(':') != std::string_view::npos) {
        return ipv6(numeric);
    }
    return dottedQuad(numeric);
}

std::optional<IpAddress> IpAddress::fromHost(std::string_view host) {
    // One trailing dot is removed before anything else, so "127.0.0.1." and "[::1]." are read.
    if (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    if (host.starts_with('[') || host.ends_with(']')) {
        if (host.size() < 2 || !host.starts_with('[') || !host.ends_with(']')) {
            return std::nullopt;
        }
        host = host.substr(1, host.size() - 2);
        return host.find(':') != std::string_view::npos ? ipv6(host) : std::nullopt;
    }
    // A URL cannot spell IPv6 without brackets, but a caller's host may.
    if (host.find(':') != std::string_view::npos) {
        return ipv6(host);
    }
    return atonSpelling(host);
}

// address must point to storage as large as its family's structure, since that many bytes are
// copied; copying the whole structure avoids reading fields through a mistyped pointer.
std::optional<IpAddress> IpAddress::fromSockaddr(const sockaddr* address) {
    if (address == nullptr) {
        return std::nullopt;
    }
    IpAddress result;
    if (address->sa_family == AF_INET) {
        sockaddr_in in{};
        std::memcpy(&in, address, sizeof in);
        std::memcpy(result.bytes.data(), &in.sin_addr, 4);
        return result;
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof in6);
        result.family = Family::v6;
        std::memcpy(result.bytes.data(), &in6.sin6_addr, 16);
        return result;
    }
    return std::nullopt;
}

std::string IpAddress::text() const {
    if (family == Family::v4) {
        return std::to_string(bytes[0]) + '.' + std::to_string(bytes[1]) + '.' +
               std::to_string(bytes[2]) + '.' + std::to_string(bytes[3]);
    }
    // The buffer starts zeroed, so if inet_ntop fails the result is an empty string.
    char out[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, bytes.data(), out, sizeof out);
    return out;
}

}  // namespace kivo
