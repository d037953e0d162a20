// Hosts on this machine or a private network, known by their spelling alone.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "relay/ip_address.h"

namespace kivo {
namespace {

TEST(HostSpelling, PrivateNetworksAreKnownByTheirSpelling) {
    struct {
        const char* host;
        bool privateNetwork;
    } rows[] = {
        {"localhost", true},
        {"LOCALHOST.", true},
        {"x.y.localhost", true},
        {"localhost.kivo.test", false},
        {"127.0.0.1", true},
        {"127.1", true},  // short and numeric spellings a resolver takes
        {"2130706433", true},
        {"0x7f.1", true},
        {"0.0.0.0", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.32.0.1", false},
        {"192.168.1.1", true},
        {"169.254.169.254", true},
        {"100.64.0.1", true},
        {"100.128.0.1", false},
        {"8.8.8.8", false},
        {"[::1]", true},
        {"[::]", true},
        {"[fe80::1]", true},
        {"[fd00::1]", true},
        {"[::ffff:127.0.0.1]", true},
        {"[::ffff:192.168.0.1]", true},
        {"[::ffff:8.8.8.8]", false},
        {"[2001:db8::1]", false},
        {"[not-an-address]", true},  // what cannot be read is not let through
        {"player.kivo.test", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(hostIsThisMachineOrPrivate(r.host), r.privateNetwork) << r.host;
    }
    for (const char* numeric : {"::1", "fe80::1%2"}) {
        const std::optional<IpAddress> address = IpAddress::parse(numeric);
        ASSERT_TRUE(address) << numeric;
        EXPECT_TRUE(reachesThisMachineOrPrivateNetwork(*address)) << numeric;
    }
}

}  // namespace
}  // namespace kivo
