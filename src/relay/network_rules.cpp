/*
 * Classifies hosts and numeric addresses by the networks they name. isPrivateNetworkHost judges a
 * host as spelled, including localhost names and bracketed IPv6, and isPrivateNetworkAddress
 * judges a resolver's numeric output. Both try IPv6 parsing before IPv4 and share the same range
 * tests.
 */
#include "relay/network_rules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "text/ascii.h"

namespace kivo {
namespace {

bool isPrivateIpv4(std::uint32_t a) {
    const auto in = [a](std::uint32_t net, int bits) {
        return (a >> (32 - bits)) == (net >> (32 - bits));
    };
    return in(0x00000000, 8) ||   // "this" network, 0.0.0.0
           in(0x7f000000, 8) ||   // loopback
           in(0x0a000000, 8) ||   // private
           in(0xac100000, 12) ||  // private
           in(0xc0a80000, 16) ||  // private
           in(0x64400000, 10) ||  // shared address space (carrier-grade NAT)
           in(0xa9fe0000, 16);    // link-local
}

bool isPrivateIpv6(const std::array<unsigned char, 16>& a) {
    const bool zeroPrefix = std::all_of(a.begin(), a.begin() + 10, [](auto b) { return b == 0; });
    const bool mapped = zeroPrefix && a[10] == 0xff && a[11] == 0xff;
    const bool compatible = zeroPrefix && a[10] == 0 && a[11] == 0;
    if (mapped || compatible) {
        // ::1 and :: are loopback and unspecified; the rest carry IPv4.
        const std::uint32_t v4 = (std::uint32_t{a[12]} << 24) | (std::uint32_t{a[13]} << 16) |
                                 (std::uint32_t{a[14]} << 8) | a[15];
        return (compatible && v4 <= 1) || isPrivateIpv4(v4);
    }
    // A first byte of fc or fd makes fc00::/7; fe followed by 0x80 through 0xbf makes fe80::/10.
    return (a[0] & 0xfe) == 0xfc ||                  // unique local, fc00::/7
           (a[0] == 0xfe && (a[1] & 0xc0) == 0x80);  // link-local, fe80::/10
}

std::optional<std::array<unsigned char, 16>> ipv6Of(std::string_view text) {
    std::array<unsigned char, 16> bytes{};
    // inet_pton rejects a zone suffix such as %eth0, so only the part before it is parsed.
    const std::string copy(text.substr(0, text.find('%')));  // without a zone
    if (::inet_pton(AF_INET6, copy.c_str(), bytes.data()) != 1) {
        return std::nullopt;
    }
    return bytes;
}

// inet_aton also takes the short and numeric spellings ("127.1",
// "0x7f000001") that resolvers and proxies accept.
std::optional<std::uint32_t> ipv4Of(std::string_view text) {
    in_addr address{};
    const std::string copy(text);
    if (::inet_aton(copy.c_str(), &address) == 0) {
        return std::nullopt;
    }
    return ntohl(address.s_addr);
}

}  // namespace

bool isPrivateNetworkAddress(std::string_view numericAddress) {
    if (const auto v6 = ipv6Of(numericAddress)) {
        return isPrivateIpv6(*v6);
    }
    const auto v4 = ipv4Of(numericAddress);
    return v4 && isPrivateIpv4(*v4);
}

bool isPrivateNetworkHost(std::string_view host) {
    // A trailing dot is dropped so that localhost. and 127.0.0.1. are judged like their plain
    // spellings.
    if (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    if (host.starts_with('[') && host.ends_with(']')) {
        const auto v6 = ipv6Of(host.substr(1, host.size() - 2));
        return !v6 || isPrivateIpv6(*v6);  // what cannot be read is not let through
    }
    constexpr std::string_view localhost = "localhost";
    // Matches localhost and any name ending in .localhost, in any case: a.localhost qualifies,
    // notlocalhost does not, since the dot is required.
    if (equalsIgnoringAsciiCase(host, localhost) ||
        (host.size() > localhost.size() &&
         equalsIgnoringAsciiCase(host.substr(host.size() - localhost.size() - 1), ".localhost"))) {
        return true;
    }
    const auto v4 = ipv4Of(host);
    return v4 && isPrivateIpv4(*v4);
}

}  // namespace kivo
