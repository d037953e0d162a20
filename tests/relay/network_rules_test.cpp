// What a movie may reach through the relay: private networks by spelling
// and by the way a request goes, content against data, and policy files.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "relay/network_rules.h"

namespace kivo {
namespace {

TEST(NetworkRules, PrivateNetworksAreKnownByTheirSpelling) {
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
        EXPECT_EQ(isPrivateNetworkHost(r.host), r.privateNetwork) << r.host;
    }
    EXPECT_TRUE(isPrivateNetworkAddress("::1"));
    EXPECT_TRUE(isPrivateNetworkAddress("fe80::1%2"));
    EXPECT_FALSE(isPrivateNetworkAddress("203.0.113.9"));
}

TEST(NetworkRules, ContentIsKnownByItsTypeOrItsFirstBytes) {
    struct {
        const char* contentType;
        std::string firstBytes;
        bool shown;
    } rows[] = {
        {"video/x-flv", "", true},
        {"Image/PNG; charset=x", "", true},
        {"audio/mpeg", "", true},
        {"application/x-shockwave-flash", "", true},
        {"application/octet-stream", "FLV\x01\x05", true},
        {"text/plain", "CWS\x0a", true},
        {"application/octet-stream",
         std::string("\x00\x00\x00\x18"
                     "ftypisom",
                     12),
         true},
        {"application/octet-stream", "ID3\x04", true},
        {"application/octet-stream", "\xff\xfb\x90", true},
        {"application/octet-stream", "\xff\xd8\xff\xe0", true},
        {"application/octet-stream", "\x89PNG\r\n\x1a\n", true},
        {"text/plain", "GIF89a", true},
        {"text/plain", "answer=1", false},
        {"text/xml", "<?xml version=\"1.0\"?>", false},
        {"application/json", "{}", false},
        {"", "", false},
        {"text/plain", "FL", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(isShownContent(r.contentType, r.firstBytes), r.shown)
            << r.contentType << " " << r.firstBytes;
    }
}

TEST(NetworkRules, APolicyFileLetsNamedMoviesRead) {
    const RelayOrigin movie{false, "player.kivo.test", 80};
    const RelayOrigin dataHost{false, "data.kivo.test", 80};
    const RelayOrigin secureHost{true, "data.kivo.test", 443};
    auto policy = [](const std::string& rules) {
        return "<?xml version=\"1.0\"?>\n<cross-domain-policy>\n" + rules +
               "\n</cross-domain-policy>\n";
    };
    struct {
        const char* why;
        std::string policy;
        RelayOrigin target;
        bool allowed;
    } rows[] = {
        {"any domain", policy("<allow-access-from domain=\"*\"/>"), dataHost, true},
        {"the movie's host", policy("<allow-access-from domain='player.kivo.test' />"), dataHost,
         true},
        {"its domain", policy("<allow-access-from domain=\"*.kivo.test\"/>"), dataHost, true},
        {"another domain", policy("<allow-access-from domain=\"*.other.test\"/>"), dataHost, false},
        {"a longer name", policy("<allow-access-from domain=\"xplayer.kivo.test\"/>"), dataHost,
         false},
        {"no rule", policy(""), dataHost, false},
        {"commented out", policy("<!-- <allow-access-from domain=\"*\"/> -->"), dataHost, false},
        {"not a policy", "<html><allow-access-from domain=\"*\"/></html>", dataHost, false},
        {"empty", "", dataHost, false},
        {"policies off",
         policy("<site-control permitted-cross-domain-policies=\"none\"/>"
                "<allow-access-from domain=\"*\"/>"),
         dataHost, false},
        {"https host, http movie", policy("<allow-access-from domain=\"*\"/>"), secureHost, false},
        {"https host allows http", policy("<allow-access-from domain=\"*\" secure=\"false\"/>"),
         secureHost, true},
        {"headers only", policy("<allow-http-request-headers-from domain=\"*\" headers=\"*\"/>"),
         dataHost, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(crossDomainAllows(r.policy, movie, r.target), r.allowed) << r.why;
    }
}

}  // namespace
}  // namespace kivo
