// Which way a relayed request goes: one decision from the proxy list and the
// system's proxy settings, handed to the client as it is.
#include "relay/proxy_route.h"

#include <gtest/gtest.h>

#include "support/environment.h"

namespace kivo {
namespace {

TEST(ProxyRoute, NoProxyEntriesMatchAsTheRelayReadsThem) {
    struct {
        const char* host;
        const char* noProxy;
        bool bypasses;
    } rows[] = {
        {"a.corp.test", "127.0.0.1, .corp.test,intra.test", true},
        {"INTRA.test", "127.0.0.1, .corp.test,intra.test", true},
        {"xintra.test", "intra.test", false},
        {"127.0.0.1", "127.0.0.1", true},
        // Trailing dots name the same host, on either side.
        {"evil.example.test.", "example.test", true},
        {"evil.example.test", "example.test.", true},
        {"example.test..", ".example.test", true},
        // Blanks separate entries as commas do.
        {"b.test", "a.test b.test", true},
        {"b.test", "a.test\tb.test", true},
        {"[::1]", "::1", true},
        {"anything.test", "*", true},
        {"anything.test", "", false},
        {"anything.test", " , ,", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(bypassesProxy(r.host, r.noProxy), r.bypasses) << r.host << " / " << r.noProxy;
    }
}

TEST(ProxyRoute, TheSystemsSettingsAreReadOnceForTheClient) {
    const test::ScopedEnv env{{"http_proxy", "http://203.0.113.10:3128"},
                              {"https_proxy", std::nullopt},
                              {"HTTPS_PROXY", std::nullopt},
                              {"all_proxy", std::nullopt},
                              {"ALL_PROXY", std::nullopt},
                              {"NO_PROXY", std::nullopt},
                              {"no_proxy", "example.test"}};
    const std::optional<Text> system = Text("http=");
    struct {
        RelayOrigin origin;
        std::optional<Text> proxyList;
        std::optional<Text> proxy;
    } rows[] = {
        {{false, "player.kivo.test", 80}, system, Text("http://203.0.113.10:3128")},
        {{false, "evil.example.test.", 80}, system, std::nullopt},
        {{true, "player.kivo.test", 443}, system, std::nullopt},  // no https proxy
        {{false, "player.kivo.test", 80}, std::nullopt, std::nullopt},
        {{false, "player.kivo.test", 80}, Text("http=proxy.test:8080"), Text("proxy.test:8080")},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(siteRoute(r.origin, r.proxyList).proxy, r.proxy) << r.origin.text();
    }
}

}  // namespace
}  // namespace kivo
