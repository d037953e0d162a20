// IP addresses: their spellings, the ranges that are not public, and this
// machine's own addresses.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "relay/ip_address.h"

namespace kivo {
namespace {

// Turns a read address into its printed text, or nullopt when nothing was read, so rows compare
// strings and a failure shows what was read.
std::optional<std::string> textOf(const std::optional<IpAddress>& address) {
    return address ? std::optional(address->text()) : std::nullopt;
}

// A row that does not parse is recorded as a failure naming that row. A default IpAddress is then
// returned, so the test goes on with its other rows.
IpAddress address(std::string_view numeric) {
    const auto parsed = IpAddress::parse(numeric);
    EXPECT_TRUE(parsed) << numeric;
    return parsed.value_or(IpAddress{});
}

// The same for a list, in order. Rows use it for the sets of own addresses they pass in.
std::vector<IpAddress> addresses(const std::vector<std::string_view>& numeric) {
    std::vector<IpAddress> out;
    for (const auto n : numeric) {
        out.push_back(address(n));
    }
    return out;
}

// parse takes only what a resolver prints: four decimal parts of 0 to 255, with no leading zeros
// or trailing characters, or IPv6 text with an optional nonempty zone that is read and then
// dropped from the text. Brackets and short forms are refused. The NUL row is built with its
// length so the bytes after the NUL reach parse and are refused. IPv6 prints in lower case with
// zero groups folded into ::, so 2001:DB8:0:0:0:0:0:1 becomes 2001:db8::1.
TEST(IpAddress, ReadsWhatAResolverPrints) {
    struct {
        std::string numeric;
        std::optional<std::string> text;  // nullopt: not an address
    } rows[] = {
        {"1.2.3.4", "1.2.3.4"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"1.2.3.4.5", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"127.1", std::nullopt},  // short spellings are a URL's, not a resolver's
        {"01.2.3.4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"1.2.3.", std::nullopt},
        {"1.2.3.4%eth0", std::nullopt},
        {"", std::nullopt},
        {"::1", "::1"},
        {"::", "::"},
        {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
        {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
        {"FE80::1%eth0", "fe80::1"},
        {"fe80::1%2", "fe80::1"},
        {"fe80::1%", std::nullopt},
        {"[::1]", std::nullopt},
        {"1:2:3:4:5:6:7:8:9", std::nullopt},
        {"::ffff:1.2.3.256", std::nullopt},
        {"1::2::3", std::nullopt},
        {std::string("::1\0junk", 8), std::nullopt},
        {std::string(100, ':'), std::nullopt},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(textOf(IpAddress::parse(r.numeric)), r.text) << r.numeric;
    }
}

// fromHost reads what a URL host may spell: one trailing dot, hex (0x) or octal (leading 0) parts,
// and fewer than four parts, where the last part fills all remaining bytes. For example,
// 10.0x10.0100 reads 10, 16 and octal 100 = 64. In 1.16777215 the last part fills three bytes and
// 16777215 is the most they hold, so 16777216 is refused, as is 4294967296 as a single part. IPv6
// needs brackets, apart from a bare ::1, and writes its zone as %25 and a name.
TEST(IpAddress, ReadsWhatAUrlsHostSpells) {
    struct {
        const char* host;
        std::optional<std::string> text;  // nullopt: a name, or nothing readable
    } rows[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"127.0.0.1.", "127.0.0.1"},
        {"127.1", "127.0.0.1"},
        {"0x7f.1", "127.0.0.1"},
        {"0X7F.0.0.1", "127.0.0.1"},
        {"0177.0.0.1", "127.0.0.1"},
        {"2130706433", "127.0.0.1"},
        {"0x7F000001", "127.0.0.1"},
        {"10.0x10.0100", "10.16.0.64"},
        {"1.16777215", "1.255.255.255"},
        {"1.16777216", std::nullopt},
        {"4294967295", "255.255.255.255"},
        {"4294967296", std::nullopt},
        {"0xfffffffff", std::nullopt},
        {"0x", "0.0.0.0"},
        {"0", "0.0.0.0"},
        {"256.1.1.1", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"08.1.1.1", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.3.4..", std::nullopt},
        {"-1", std::nullopt},
        {"1 .2.3.4", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"example.com", std::nullopt},
        {"[::1]", "::1"},
        {"[::1].", "::1"},
        {"[::FFFF:127.0.0.1]", "::ffff:127.0.0.1"},
        {"[fe80::1%25eth0]", "fe80::1"},
        {"::1", "::1"},  // no URL spells it so, but a caller may
        {"[::1", std::nullopt},
        {"::1]", std::nullopt},
        {"[]", std::nullopt},
        {"[", std::nullopt},
        {"[1.2.3.4]", std::nullopt},
        {"[not-an-address]", std::nullopt},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(textOf(IpAddress::fromHost(r.host)), r.text) << r.host;
    }
}

// Whatever spelling is read, the text printed for it reads back the same.
TEST(IpAddress, EveryAddressReadPrintsTextThatReadsBack) {
    // Tries every host of up to five characters from this twelve-character alphabet: 271,453
    // strings counting the empty one, covering hex, octal, dotted, bracketed and zoned spellings.
    // For each string that fromHost reads, the printed text must parse back to the same address
    // under the stricter parse. So text never prints a form that only fromHost accepts.
    constexpr std::string_view alphabet = "0179afx.:[]%";
    std::string host;
    // The lambda takes itself as self so it can recurse. host gains one character before each call
    // and loses it after, so it always holds the current path of the depth-first walk.
    const auto visit = [&](auto& self, std::size_t length) -> void {
        if (const auto read = IpAddress::fromHost(host)) {
            EXPECT_EQ(IpAddress::parse(read->text()), read) << host;
        }
        if (length == 5) {
            return;
        }
        for (const char c : alphabet) {
            host.push_back(c);
            self(self, length + 1);
            host.pop_back();
        }
    };
    visit(visit, 0);
}

// fromSockaddr reads the address from an IPv4 or IPv6 socket address. It gives nullopt for another
// family, here a Unix socket, and for a null pointer.
TEST(IpAddress, ComesFromASocketAddress) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    ASSERT_EQ(::inet_pton(AF_INET, "203.0.113.9", &in.sin_addr), 1);
    EXPECT_EQ(IpAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&in)),
              IpAddress::parse("203.0.113.9"));

    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    ASSERT_EQ(::inet_pton(AF_INET6, "2001:db8::7", &in6.sin6_addr), 1);
    EXPECT_EQ(IpAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&in6)),
              IpAddress::parse("2001:db8::7"));

    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    EXPECT_EQ(IpAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&un)), std::nullopt);
    EXPECT_EQ(IpAddress::fromSockaddr(nullptr), std::nullopt);
}

TEST(AddressRanges, EachRangeEndsWhereItShould) {
    struct {
        const char* address;
        const char* range;  // nullptr: public
    } rows[] = {
        {"0.0.0.0", "this network"},
        {"0.255.255.255", "this network"},
        {"1.0.0.0", nullptr},
        {"9.255.255.255", nullptr},
        {"10.0.0.0", "private network"},
        {"10.255.255.255", "private network"},
        {"11.0.0.0", nullptr},
        {"100.63.255.255", nullptr},
        {"100.64.0.0", "shared address space"},
        {"100.127.255.255", "shared address space"},
        {"100.128.0.0", nullptr},
        {"126.255.255.255", nullptr},
        {"127.0.0.1", "loopback"},
        {"127.255.255.255", "loopback"},
        {"128.0.0.0", nullptr},
        {"169.253.255.255", nullptr},
        {"169.254.0.0", "link-local"},
        {"169.254.255.255", "link-local"},
        {"169.255.0.0", nullptr},
        {"172.15.255.255", nullptr},
        {"172.16.0.0", "private network"},
        {"172.31.255.255", "private network"},
        {"172.32.0.0", nullptr},
        {"191.255.255.255", nullptr},
        {"192.0.0.0", "protocol assignments"},
        {"192.0.0.1", "protocol assignments"},
        {"192.0.0.255", "protocol assignments"},
        {"192.0.1.0", nullptr},
        {"192.0.2.1", nullptr},  // documentation: tests' public hosts
        {"192.88.98.255", nullptr},
        {"192.88.99.1", "6to4 relay"},
        {"192.88.100.0", nullptr},
        {"192.167.255.255", nullptr},
        {"192.168.0.0", "private network"},
        {"192.168.255.255", "private network"},
        {"192.169.0.0", nullptr},
        {"198.17.255.255", nullptr},
        {"198.18.0.0", "benchmarking"},
        {"198.19.255.255", "benchmarking"},
        {"198.20.0.0", nullptr},
        {"198.51.100.7", nullptr},
        {"203.0.113.9", nullptr},
        {"8.8.8.8", nullptr},
        {"223.255.255.255", nullptr},
        {"224.0.0.1", "multicast"},
        {"239.255.255.255", "multicast"},
        {"240.0.0.0", "reserved"},
        {"255.255.255.254", "reserved"},
        {"255.255.255.255", "broadcast"},

        {"::", "unspecified"},
        {"::1", "loopback"},
        {"::2", "this network"},  // IPv4-compatible 0.0.0.2
        {"::8.8.8.8", nullptr},
        {"::127.0.0.1", "loopback"},
        {"::ffff:10.0.0.1", "private network"},
        {"::ffff:127.0.0.1", "loopback"},
        {"::ffff:0.0.0.0", "this network"},
        {"::ffff:8.8.8.8", nullptr},
        {"::1:0:0:0", "reserved"},
        {"64:ff9b::7f00:1", "loopback"},
        {"64:ff9b::c0a8:1", "private network"},
        {"64:ff9b::808:808", nullptr},
        {"64:ff9b:1::808:808", "local NAT64"},
        {"64:ff9b:1:ffff:ffff:ffff:ffff:ffff", "local NAT64"},
        {"64:ff9b:2::", "reserved"},
        {"100::1", "discard"},
        {"100::ffff:ffff:ffff:ffff", "discard"},
        {"100:0:0:1::", "reserved"},
        {"1fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "reserved"},
        {"2000::", nullptr},
        {"2001::1", "Teredo"},
        {"2001:0:ffff:ffff:ffff:ffff:ffff:ffff", "Teredo"},
        {"2001:1::", nullptr},
        {"2001:2::1", "benchmarking"},
        {"2001:2:1::", nullptr},
        {"2001:db8::1", nullptr},
        {"2002:7f00:1::", "loopback"},
        {"2002:c0a8:101::1", "private network"},
        {"2002:0808:0808::", nullptr},
        {"2606:4700:4700::1111", nullptr},
        {"3fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", nullptr},
        {"4000::", "reserved"},
        {"fbff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "reserved"},
        {"fc00::", "private network"},
        {"fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "private network"},
        {"fe7f:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "reserved"},
        {"fe80::1", "link-local"},
        {"febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "link-local"},
        {"fec0::1", "site-local"},
        {"feff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "site-local"},
        {"ff02::1", "multicast"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "multicast"},
    };
    for (const auto& r : rows) {
        // address() reports a row that fails to parse without stopping the loop.
        const IpAddress a = address(r.address);
        EXPECT_EQ(nonPublicRange(a),
                  r.range ? std::optional<std::string_view>(r.range) : std::nullopt)
            << r.address;
        EXPECT_EQ(isPublicAddress(a), r.range == nullptr) << r.address;
    }
}

// With an explicit set of own addresses, a public address reaches this machine when it is in the
// set. This holds also when it is written as an IPv6 form carrying it: c633:6407 in the 64:ff9b::
// and 2002: rows is 198.51.100.7. A non-public address reaches even with an empty set.
TEST(AddressRanges, ThisMachinesAddressesAreNotReached) {
    struct {
        const char* address;
        std::vector<std::string_view> own;
        bool reaches;
    } rows[] = {
        {"198.51.100.7", {"127.0.0.1", "198.51.100.7"}, true},
        {"198.51.100.7", {"198.51.100.8"}, false},
        {"::ffff:198.51.100.7", {"198.51.100.7"}, true},
        {"::198.51.100.7", {"198.51.100.7"}, true},
        {"64:ff9b::c633:6407", {"198.51.100.7"}, true},
        {"2002:c633:6407::1", {"198.51.100.7"}, true},
        {"2001:db8::5", {"2001:db8::5"}, true},
        {"2001:db8::5", {}, false},
        {"203.0.113.9", {"203.0.113.1"}, false},
        {"203.0.113.9", {"203.0.113.9"}, true},  // a namespace's own "public" address
        {"127.0.0.1", {}, true},
        {"fd00::2", {}, true},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(reachesThisMachineOrPrivateNetwork(address(r.address), addresses(r.own)),
                  r.reaches)
            << r.address;
    }
}

// The address the system would send from toward a remote one is this
// machine's; nullopt when it has no route there.
std::optional<IpAddress> sourceAddressToward(const char* remote) {
    // Callers pass only literal addresses that parse.
    const auto target = IpAddress::parse(remote);
    const bool v6 = target->family == IpAddress::Family::v6;
    // The socket's family matches the target's, so connect accepts the address built below.
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    sockaddr_storage to{};
    socklen_t toLength = 0;
    // IPv6 copies all 16 bytes of target->bytes; IPv4 copies the first four, where an IPv4
    // IpAddress holds its address.
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&to);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(9);
        std::copy_n(target->bytes.begin(), 16, in6->sin6_addr.s6_addr);
        toLength = sizeof *in6;
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&to);
        in->sin_family = AF_INET;
        in->sin_port = htons(9);
        std::copy_n(target->bytes.begin(), 4, reinterpret_cast<std::uint8_t*>(&in->sin_addr));
        toLength = sizeof *in;
    }
    sockaddr_storage from{};
    // getsockname needs fromLength set to the buffer's size on entry; sockaddr_storage is large
    // enough for either family.
    socklen_t fromLength = sizeof from;
    std::optional<IpAddress> source;
    // Connecting a datagram socket sends nothing; it only picks the route.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), toLength) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&from), &fromLength) == 0) {
        // If connect fails, for example when there is no route, or getsockname fails, source stays
        // empty.
        source = IpAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&from));
    }
    ::close(fd);
    return source;
}

TEST(AddressRanges, ThisMachinesOwnAddressesAreKnown) {
    const std::vector<IpAddress> own = localInterfaceAddresses();
    EXPECT_EQ(sourceAddressToward("127.0.0.1"), IpAddress::parse("127.0.0.1"));
    for (const char* remote : {"127.0.0.1", "198.51.100.1", "::1", "2001:db8::1"}) {
        if (const auto source = sourceAddressToward(remote)) {
            EXPECT_TRUE(isThisMachine(*source, own)) << remote << " from " << source->text();
        }
    }
    for (const IpAddress& a : own) {
        EXPECT_TRUE(reachesThisMachineOrPrivateNetwork(a)) << a.text();
    }
    EXPECT_FALSE(reachesThisMachineOrPrivateNetwork(address("198.51.100.200")))
        << "not this machine's unless a test network gave it";
}

// With a given set of own addresses: names match without regard to case and with one trailing dot
// dropped. localhost and names under it count, while a name that only contains it does not.
// Numeric spellings go through the URL reading, so 0 and 0177.0.0.1 reach this machine. Unreadable
// numeric or bracketed hosts, an empty host and a name with an empty label count as private.
// kivo.0x7g ends in a label that is not valid hex, so it stays an ordinary name.
TEST(HostSpellings, ThisMachineOrAPrivateNetworkByTheirSpelling) {
    const std::vector<IpAddress> own = addresses({"127.0.0.1", "::1", "198.51.100.7"});
    struct {
        const char* host;
        bool thisMachineOrPrivate;
    } rows[] = {
        {"localhost", true},
        {"LOCALHOST.", true},
        {"x.y.LocalHost", true},
        {"localhost.kivo.test", false},
        {"notlocalhost", false},
        {"player.kivo.test", false},
        {"player.kivo.test.", false},
        {"127.0.0.1", true},
        {"127.1", true},
        {"2130706433", true},
        {"0x7f.1", true},
        {"0177.0.0.1", true},
        {"0", true},
        {"10.1.2.3", true},
        {"169.254.169.254", true},
        {"8.8.8.8", false},
        {"198.51.100.7", true},  // this machine's
        {"198.51.100.8", false},
        {"[::1]", true},
        {"[::ffff:127.0.0.1]", true},
        {"[::ffff:198.51.100.7]", true},
        {"[64:ff9b::a00:1]", true},
        {"[::ffff:8.8.8.8]", false},
        {"[2001:db8::1]", false},
        // What cannot be read is not let through.
        {"[not-an-address]", true},
        {"[::1", true},
        {"[1.2.3.4]", true},
        {"", true},
        {"1.2.3.4.5", true},
        {"256.1.1.1", true},
        {"127.0.0.1..", true},
        {"player..kivo.test", true},
        {".kivo.test", true},
        {"kivo.0x7g", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(hostIsThisMachineOrPrivate(r.host, own), r.thisMachineOrPrivate) << r.host;
    }
    // The overload without own addresses still knows a short loopback spelling and treats an
    // ordinary public name as neither.
    EXPECT_TRUE(hostIsThisMachineOrPrivate("127.1"));
    EXPECT_FALSE(hostIsThisMachineOrPrivate("example.com"));
}

}  // namespace
}  // namespace kivo
