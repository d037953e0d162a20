// What a movie may reach through the relay: private networks by spelling
// and by the way a request goes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "relay/network_reach.h"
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

// Sets an environment variable for one scope.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnvironment() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(NetworkReach, TheSystemsProxySettingsDecideWhoResolves) {
    const ScopedEnvironment proxy("http_proxy", "http://127.0.0.1:9");
    const ScopedEnvironment secure("https_proxy", nullptr);
    const ScopedEnvironment secureUpper("HTTPS_PROXY", nullptr);
    const ScopedEnvironment all("all_proxy", nullptr);
    const ScopedEnvironment allUpper("ALL_PROXY", nullptr);
    const ScopedEnvironment noProxyUpper("NO_PROXY", nullptr);
    const ScopedEnvironment noProxy("no_proxy", "127.0.0.1, .corp.test,intra.test");
    EXPECT_TRUE(systemProxyCarries("player.kivo.test", false));
    EXPECT_FALSE(systemProxyCarries("player.kivo.test", true));  // no https proxy
    EXPECT_FALSE(systemProxyCarries("127.0.0.1", false));
    EXPECT_FALSE(systemProxyCarries("a.corp.test", false));
    EXPECT_FALSE(systemProxyCarries("INTRA.test", false));
    EXPECT_TRUE(systemProxyCarries("xintra.test", false));

    // A proxy carries a public-looking name, which is not resolved here.
    const std::optional<Text> system = Text("http=");
    EXPECT_FALSE(reachesPrivateNetwork({false, "player.kivo.test", 80}, system));
    EXPECT_TRUE(reachesPrivateNetwork({false, "127.0.0.1", 80}, system));
    // Directly, a name is resolved: "localhost" resolves to loopback.
    EXPECT_TRUE(reachesPrivateNetwork({false, "localhost", 80}, std::nullopt));
}

}  // namespace
}  // namespace kivo
