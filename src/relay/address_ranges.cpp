// The special-purpose ranges that are not public, and this machine's own
// addresses.
#include "relay/ip_address.h"

#include <ifaddrs.h>

#include <algorithm>
#include <memory>

#include "text/ascii.h"

namespace kivo {
namespace {

using Bytes = std::array<std::uint8_t, 16>;

enum class Verdict {
    notPublic,
    isPublic,     // named so that the choice is plain, and ahead of wider rows
    carriesIpv4,  // judged by the IPv4 address at ipv4At
};

struct Range {
    IpAddress::Family family;
    Bytes prefix;
    int bits;
    Verdict verdict;
    std::string_view name;
    int ipv4At = 0;
};

constexpr Range v4(std::array<std::uint8_t, 4> prefix, int bits, std::string_view name,
                   Verdict verdict = Verdict::notPublic) {
    Range range{IpAddress::Family::v4, {}, bits, verdict, name};
    for (int i = 0; i < 4; ++i) {
        range.prefix[i] = prefix[i];
    }
    return range;
}

constexpr Range v6(Bytes prefix, int bits, std::string_view name,
                   Verdict verdict = Verdict::notPublic, int ipv4At = 0) {
    return {IpAddress::Family::v6, prefix, bits, verdict, name, ipv4At};
}

// The first row an address falls in decides. The documentation ranges
// (192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24, 2001:db8::/32) count as
// public: the Internet never routes them, so that costs nothing, and tests
// stand them in for public hosts.
constexpr Range kRanges[] = {
    v4({0}, 8, "this network"),  // 0.0.0.0 reaches this machine
    v4({10}, 8, "private network"),
    v4({100, 64}, 10, "shared address space"),  // carrier-grade NAT
    v4({127}, 8, "loopback"),
    v4({169, 254}, 16, "link-local"),
    v4({172, 16}, 12, "private network"),
    v4({192, 0, 0}, 24, "protocol assignments"),
    v4({192, 0, 2}, 24, "documentation", Verdict::isPublic),
    v4({192, 88, 99}, 24, "6to4 relay"),  // anycast, withdrawn
    v4({192, 168}, 16, "private network"),
    v4({198, 18}, 15, "benchmarking"),
    v4({198, 51, 100}, 24, "documentation", Verdict::isPublic),
    v4({203, 0, 113}, 24, "documentation", Verdict::isPublic),
    v4({224}, 4, "multicast"),
    v4({255, 255, 255, 255}, 32, "broadcast"),
    v4({240}, 4, "reserved"),

    v6({}, 128, "unspecified"),
    v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128, "loopback"),
    v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}, 96, "IPv4-mapped", Verdict::carriesIpv4, 12),
    v6({}, 96, "IPv4-compatible", Verdict::carriesIpv4, 12),
    v6({0, 0x64, 0xff, 0x9b}, 96, "NAT64", Verdict::carriesIpv4, 12),
    // Where the IPv4 address sits depends on the operator's prefix length,
    // and a local translator is a private network's own.
    v6({0, 0x64, 0xff, 0x9b, 0, 0x01}, 48, "local NAT64"),
    v6({0x01, 0x00}, 64, "discard"),
    // Teredo is out of service, so refusing all of it loses nothing; judging
    // only the client's IPv4 inside would let a relay nearby pass unseen.
    v6({0x20, 0x01, 0x00, 0x00}, 32, "Teredo"),
    v6({0x20, 0x01, 0x00, 0x02, 0x00, 0x00}, 48, "benchmarking"),
    v6({0x20, 0x01, 0x0d, 0xb8}, 32, "documentation", Verdict::isPublic),
    v6({0x20, 0x02}, 16, "6to4", Verdict::carriesIpv4, 2),
    v6({0x20}, 3, "global unicast", Verdict::isPublic),
    v6({0xfc}, 7, "private network"),  // unique local
    v6({0xfe, 0x80}, 10, "link-local"),
    v6({0xfe, 0xc0}, 10, "site-local"),  // withdrawn, still private
    v6({0xff}, 8, "multicast"),
    // Nothing outside global unicast is routed on the Internet.
    v6({}, 0, "reserved"),
};

constexpr bool inPrefix(const Bytes& bytes, const Bytes& prefix, int bits) {
    for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
        const auto mask = static_cast<std::uint8_t>(bits >= 8 ? 0xff : 0xff << (8 - bits));
        if ((bytes[i] & mask) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Every row's prefix has no bits past its length and fits its family, and
// a carried IPv4 address lies past the prefix; a typo fails the build.
constexpr bool wellFormed(const Range& range) {
    const bool v6 = range.family == IpAddress::Family::v6;
    if (range.bits < 0 || range.bits > (v6 ? 128 : 32)) {
        return false;
    }
    for (int i = 0; i < 16; ++i) {
        const int kept = std::clamp(range.bits - 8 * i, 0, 8);
        const auto mask = static_cast<std::uint8_t>(0xff << (8 - kept));
        if ((range.prefix[i] & ~mask & 0xff) != 0) {
            return false;
        }
    }
    return range.verdict != Verdict::carriesIpv4 ||
           (v6 && range.ipv4At * 8 >= range.bits && range.ipv4At + 4 <= 16);
}
static_assert(std::all_of(std::begin(kRanges), std::end(kRanges), wellFormed));

const Range* rangeOf(const IpAddress& address) {
    for (const Range& range : kRanges) {
        if (range.family == address.family && inPrefix(address.bytes, range.prefix, range.bits)) {
            return &range;
        }
    }
    return nullptr;
}

// The IPv4 address an IPv6 one carries, if it is in a range that carries one.
std::optional<IpAddress> carriedIpv4(const IpAddress& address) {
    const Range* range = rangeOf(address);
    if (range == nullptr || range->verdict != Verdict::carriesIpv4) {
        return std::nullopt;
    }
    IpAddress carried;
    std::copy_n(address.bytes.begin() + range->ipv4At, 4, carried.bytes.begin());
    return carried;
}

// ---- This machine ----

std::optional<std::vector<IpAddress>> readInterfaceAddresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, ::freeifaddrs);
    std::vector<IpAddress> addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        const auto address = IpAddress::fromSockaddr(entry->ifa_addr);
        if (address && std::find(addresses.begin(), addresses.end(), *address) == addresses.end()) {
            addresses.push_back(*address);
        }
    }
    return addresses;
}

bool isLocalhostName(std::string_view name) {
    constexpr std::string_view localhost = "localhost";
    return equalsIgnoringAsciiCase(name, localhost) ||
           (name.size() > localhost.size() &&
            equalsIgnoringAsciiCase(name.substr(name.size() - localhost.size() - 1), ".localhost"));
}

// A host that is no name: nothing at all, an empty label, brackets or
// colons, or a last label that is a number (no name ends in one); such a
// host means an address that could not be read.
bool isNoName(std::string_view host) {
    if (host.empty() || host.starts_with('.') || host.ends_with('.') ||
        host.find("..") != std::string_view::npos ||
        host.find_first_of("[]:") != std::string_view::npos) {
        return true;
    }
    const std::string_view last = host.substr(host.rfind('.') + 1);
    const auto all = [](std::string_view s, auto test) {
        return std::all_of(s.begin(), s.end(), [test](char c) { return test(c); });
    };
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
        return all(last.substr(2), isAsciiHexDigit);
    }
    return all(last, isAsciiDigit);
}

// A host fromHost cannot read: true when its name is this machine's, or
// when it is no name at all.
bool nameIsThisMachineOrUnreadable(std::string_view host) {
    if (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    return isLocalhostName(host) || isNoName(host);
}

}  // namespace

std::optional<std::string_view> nonPublicRange(const IpAddress& address) {
    const Range* range = rangeOf(address);
    if (range == nullptr || range->verdict == Verdict::isPublic) {
        return std::nullopt;
    }
    if (range->verdict == Verdict::carriesIpv4) {
        return nonPublicRange(*carriedIpv4(address));  // IPv4 rows carry nothing: one step
    }
    return range->name;
}

std::vector<IpAddress> localInterfaceAddresses() {
    return readInterfaceAddresses().value_or(std::vector<IpAddress>{});
}

bool isThisMachine(const IpAddress& address, const std::vector<IpAddress>& own) {
    const auto isOwn = [&own](const IpAddress& a) {
        return std::find(own.begin(), own.end(), a) != own.end();
    };
    const auto carried = carriedIpv4(address);
    return isOwn(address) || (carried && isOwn(*carried));
}

bool reachesThisMachineOrPrivateNetwork(const IpAddress& address,
                                        const std::vector<IpAddress>& own) {
    return nonPublicRange(address) || isThisMachine(address, own);
}

bool reachesThisMachineOrPrivateNetwork(const IpAddress& address) {
    if (nonPublicRange(address)) {
        return true;
    }
    // Read afresh each time: addresses come and go, reading them takes a
    // few dozen microseconds, and a request resolves its name anyway.
    const auto own = readInterfaceAddresses();
    return !own || isThisMachine(address, *own);
}

bool hostIsThisMachineOrPrivate(std::string_view host, const std::vector<IpAddress>& own) {
    const auto address = IpAddress::fromHost(host);
    return address ? reachesThisMachineOrPrivateNetwork(*address, own)
                   : nameIsThisMachineOrUnreadable(host);
}

bool hostIsThisMachineOrPrivate(std::string_view host) {
    const auto address = IpAddress::fromHost(host);
    return address ? reachesThisMachineOrPrivateNetwork(*address)
                   : nameIsThisMachineOrUnreadable(host);
}

}  // namespace kivo