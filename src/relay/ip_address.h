// IP addresses as the relay judges them: read from a URL's host, a
// resolver's text or a socket address, and told apart into the public
// Internet, the special-purpose ranges that are not public, and this
// machine's own addresses. Toolkit-free.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

struct IpAddress {
    enum class Family { v4, v6 };
    Family family = Family::v4;
    std::array<std::uint8_t, 16> bytes{};  // an IPv4 address in the first 4

    // Strict numeric text as a resolver prints it: a dotted quad, or IPv6
    // without brackets (a zone, "%eth0", is ignored).
    static std::optional<IpAddress> parse(std::string_view numeric);

    // What a URL's host may spell: "[IPv6]" in brackets, or IPv4 in every
    // spelling inet_aton takes ("127.1", "0x7f.1", "2130706433",
    // "0177.0.0.1"); one trailing dot allowed. Nullopt for names.
    static std::optional<IpAddress> fromHost(std::string_view host);

    // An AF_INET or AF_INET6 socket address; nullopt for any other.
    static std::optional<IpAddress> fromSockaddr(const sockaddr* address);

    // Canonical text; IPv6 without brackets.
    std::string text() const;

    bool operator==(const IpAddress&) const = default;
};

// The name of the special-purpose range that address is in when that range
// is not the public Internet ("loopback", "private network", "link-local",
// ...); nullopt for a public address. IPv6 that carries IPv4 (mapped,
// compatible, NAT64, 6to4) is judged by the IPv4 address it carries.
std::optional<std::string_view> nonPublicRange(const IpAddress& address);

inline bool isPublicAddress(const IpAddress& address) {
    return !nonPublicRange(address);
}

// This machine's addresses on all its interfaces (up or not), both
// families; empty when the system cannot tell.
std::vector<IpAddress> localInterfaceAddresses();

// True when address is one of own, also as the IPv4 address an IPv6 one
// carries (::ffff:a.b.c.d reaches a.b.c.d).
bool isThisMachine(const IpAddress& address, const std::vector<IpAddress>& own);

// True when a connection to address would reach this machine (own being its
// addresses) or a network that is not public.
bool reachesThisMachineOrPrivateNetwork(const IpAddress& address,
                                        const std::vector<IpAddress>& own);
// The same against this machine's current addresses; true when they cannot
// be read.
bool reachesThisMachineOrPrivateNetwork(const IpAddress& address);

// True for a URL's host that is this machine or a private network by its
// very spelling: "localhost" and its sub-names (any case, a trailing dot),
// an address as fromHost reads it that reaches this machine or a network
// that is not public, and a host that looks like an address but cannot be
// read ("[nonsense]"). False for any other name.
bool hostIsThisMachineOrPrivate(std::string_view host, const std::vector<IpAddress>& own);
// The same against this machine's current addresses.
bool hostIsThisMachineOrPrivate(std::string_view host);

}  // namespace kivo
