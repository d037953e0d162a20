/*
 * Tests the mapping between web addresses, relay origins and relay host names. relayOriginOf reads
 * an address into a secure flag, a lowercased host and a port, and gives nullopt for anything it
 * refuses. relayHostName encodes an origin and a token into a name ending in ".<token>.localhost".
 * originOfRelayHost decodes that name back, but only when the token matches. relayTokenOf reads
 * the token out of a name.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "relay/relay_names.h"

namespace kivo {
namespace {

// Each row pairs an address with the origin expected, or nullopt when refused. The host is
// lowercased, the port defaults to 80 or 443 by scheme, brackets stay on an IPv6 host and a query
// may follow the host directly; user info, port 0 or 65536, an empty port, a bad IPv6 host or a
// blank in the host give nullopt.
TEST(RelayNames, AnAddressHasTheOriginOfItsSite) {
    struct {
        const char* address;
        std::optional<RelayOrigin> origin;
    } rows[] = {
        {"http://Player.Kivo.TEST/r/main.swf?a=1", RelayOrigin{false, "player.kivo.test", 80}},
        {"HTTPS://cdn.kivo.test", RelayOrigin{true, "cdn.kivo.test", 443}},
        {"http://127.0.0.1:18080/x", RelayOrigin{false, "127.0.0.1", 18080}},
        {"http://[::1]:8080/x", RelayOrigin{false, "[::1]", 8080}},
        {"http://host?q", RelayOrigin{false, "host", 80}},
        {"ftp://host/", std::nullopt},
        {"http://", std::nullopt},
        {"http://user:pw@host/", std::nullopt},
        {"http://host:0/", std::nullopt},
        {"http://host:65536/", std::nullopt},
        {"http://host:/", std::nullopt},
        {"http://[zz::1]/", std::nullopt},
        {"http://ho st/", std::nullopt},
        {"http://a/", RelayOrigin{false, "a", 80}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(relayOriginOf(r.address), r.origin) << r.address;
    }
    // A host alone as long as maxRelayOriginText is already refused.
    const std::string longHost(maxRelayOriginText, 'h');
    EXPECT_EQ(relayOriginOf("http://" + longHost + "/"), std::nullopt);
}

constexpr const char* token = "f00d1234abcd5678";

TEST(RelayNames, ANameTellsItsOriginBack) {
    // The last origin's host is 9 characters under maxRelayOriginText, which tests the longest
    // names the encoding must keep within DNS limits.
    const RelayOrigin origins[] = {
        {false, "player.kivo.test", 80},
        {true, "cdn.kivo.test", 443},
        {false, "[::1]", 18080},
        {false, std::string(maxRelayOriginText - 9, 'h'), 8},
    };
    for (const RelayOrigin& origin : origins) {
        const std::string name = relayHostName(origin, token);
        SCOPED_TRACE(name);
        EXPECT_TRUE(name.ends_with("." + std::string(token) + ".localhost"));
        // 253 is the DNS limit for a whole name and 63 the limit for one label.
        EXPECT_LE(name.size(), 253u);
        std::size_t label = 0;
        // Cuts the suffix: 11 is ".localhost" (10) plus the dot before the token, so with this
        // 16-character token the last 27 characters go. Every character left must be a lowercase
        // letter, a digit from 2 to 7 or a dot.
        for (const char c : name.substr(0, name.size() - 11 - std::string_view(token).size())) {
            const bool base32 = (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7');
            EXPECT_TRUE(base32 || c == '.') << c;
            label = c == '.' ? 0 : label + 1;
            EXPECT_LE(label, 63u);
        }
        EXPECT_EQ(originOfRelayHost(name, token), origin);
        // A port after the name is accepted and ignored, and relayTokenOf finds the token in front
        // of it.
        EXPECT_EQ(originOfRelayHost(name + ":41234", token), origin);
        EXPECT_EQ(relayTokenOf(name + ":41234"), token);
        std::string upper = name;
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // Decoding ignores letter case, as DNS names do.
        EXPECT_EQ(originOfRelayHost(upper, token), origin);
    }
}

TEST(RelayNames, OtherHostsNameNoSite) {
    const RelayOrigin site{false, "player.kivo.test", 80};
    const std::string name = relayHostName(site, token);
    // None of these decode: bare or nearly bare localhost names, a trailing dot, a bad port, an
    // extra leading label, a changed suffix, and a name built with another token.
    for (const std::string& host :
         {std::string("localhost"), std::string(".localhost"), std::string("example.test"),
          std::string("x.localhost"), std::string("18.localhost"), name + ".", name + ":x",
          name + ":99999", "a." + name, name.substr(0, name.size() - 10) + ".localhost.test",
          relayHostName(site, "0ther")}) {
        EXPECT_EQ(originOfRelayHost(host, token), std::nullopt) << host;
    }
    // An empty expected token matches no name.
    EXPECT_EQ(originOfRelayHost(name, ""), std::nullopt);
    // Two fresh tokens must differ.
    EXPECT_NE(newRelayToken(), newRelayToken());
}

}  // namespace
}  // namespace kivo
