#include "http/url.h"

#include <gtest/gtest.h>

#include "support/named_rows.h"

namespace kivo {
namespace {

struct UrlRow : test::NamedRow {
    const char* url;
    const char* host;
    const char* lastTwoLabels;
    const char* withPort;
    int port;
    const char* path;
};
class HttpUrlParts : public testing::TestWithParam<UrlRow> {};

TEST_P(HttpUrlParts, TakesTheAddressApart) {
    const UrlRow& r = GetParam();
    EXPECT_EQ(urlHost(r.url), r.host);
    EXPECT_EQ(urlHost(r.url, true), r.lastTwoLabels);
    EXPECT_EQ(urlHost(r.url, false, true), r.withPort);
    EXPECT_EQ(urlPort(r.url), r.port);
    EXPECT_EQ(urlPath(r.url), r.path);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpUrlParts,
    testing::Values(
        UrlRow{"NoSchemeWithPort", "H1.H2:8080/a/b?c", "h1.h2", "h1.h2", "h1.h2:8080", 8080,
               "/a/b?c"},
        UrlRow{"Https", "https://H1.H2.H3/x", "h1.h2.h3", "h2.h3", "h1.h2.h3", 443, "/x"},
        UrlRow{"PortWithoutPath", "http://h1.h2.h3.h4:81", "h1.h2.h3.h4", "h3.h4", "h1.h2.h3.h4:81",
               81, "/"},
        // The room scan's address: the blank is skipped because "http://" is
        // found further in.
        UrlRow{"LeadingBlank", " http://live.kivo.test/", "live.kivo.test", "kivo.test",
               "live.kivo.test", 80, "/"},
        UrlRow{"LeadingBlankPath", " http://live.kivo.test/rooms?p=2", "live.kivo.test",
               "kivo.test", "live.kivo.test", 80, "/rooms?p=2"},
        // Only the first eight bytes are tested for "https://".
        UrlRow{"LeadingBlankHttps", " https://h1.h2/x", " https", " https", " https:", 0,
               "//h1.h2/x"},
        UrlRow{"UpperCaseHttps", "HTTPS://H1.H2/", "h1.h2", "h1.h2", "h1.h2", 443, "/"},
        UrlRow{"UpperCaseHttp", "HTTP://H1.H2:8080", "h1.h2", "h1.h2", "h1.h2:8080", 8080, "/"},
        UrlRow{"BareColon", "http://h1.h2:/", "h1.h2", "h1.h2", "h1.h2:", 0, "/"},
        UrlRow{"OneLabel", "http://localhost:8080/p", "localhost", "localhost", "localhost:8080",
               8080, "/p"},
        UrlRow{"HostOnly", "h1.h2", "h1.h2", "h1.h2", "h1.h2", 80, "/"},
        UrlRow{"PathKeepsItsCase", "http://H1.h2/A/B?Q=http://x/", "h1.h2", "h1.h2", "h1.h2", 80,
               "/A/B?Q=http://x/"},
        UrlRow{"Empty", "", "", "", "", 80, "/"},
        // A bracketed IPv6 literal is one host; its colons separate no port.
        UrlRow{"Ipv6WithPort", "http://[::1]:18085/x", "[::1]", "[::1]", "[::1]:18085", 18085,
               "/x"},
        UrlRow{"Ipv6", "http://[::1]/", "[::1]", "[::1]", "[::1]", 80, "/"},
        UrlRow{"Ipv6Https", "https://[::1]:443/", "[::1]", "[::1]", "[::1]:443", 443, "/"},
        UrlRow{"Ipv6HttpsNoPort", "https://[FE80::A]", "[fe80::a]", "[fe80::a]", "[fe80::a]", 443,
               "/"},
        UrlRow{"Ipv6WithDots", "http://[::ffff:1.2.3.4]:81/P", "[::ffff:1.2.3.4]",
               "[::ffff:1.2.3.4]", "[::ffff:1.2.3.4]:81", 81, "/P"},
        UrlRow{"Ipv6BareColon", "http://[::1]:/", "[::1]", "[::1]", "[::1]:", 0, "/"},
        UrlRow{"Ipv6Unclosed", "http://[::1/", "[", "[", "[::1", 1, "/"},
        // The host follows the last "@" of the authority.
        UrlRow{"Credentials", "http://user:pw@127.0.0.1:18080/a", "127.0.0.1", "0.1",
               "127.0.0.1:18080", 18080, "/a"},
        UrlRow{"CredentialsLastAt", "http://a@b:c@H1.H2/x@y", "h1.h2", "h1.h2", "h1.h2", 80,
               "/x@y"},
        UrlRow{"CredentialsHostInScheme", "http://u@h/x", "h", "h", "h", 80, "/x"},
        UrlRow{"CredentialsIpv6", "https://u:p@[::1]:8443/", "[::1]", "[::1]", "[::1]:8443", 8443,
               "/"},
        UrlRow{"CredentialsNoScheme", "u:p@h1.h2:81/q", "h1.h2", "h1.h2", "h1.h2:81", 81, "/q"},
        UrlRow{"AtAfterQueryMark", "http://h1.h2?u@evil.test/", "h1.h2?u@evil.test",
               "h2?u@evil.test", "h1.h2?u@evil.test", 80, "/"}),
    [](const testing::TestParamInfo<UrlRow>& info) { return std::string(info.param.name); });

TEST(HttpUrlCredentials, AreTakenFromBeforeTheHost) {
    struct {
        const char* url;
        std::optional<UrlCredentials> credentials;
        const char* withoutThem;
    } rows[] = {
        {"http://user:p%40ss@127.0.0.1:1/", UrlCredentials{"user", "p@ss"}, "http://127.0.0.1:1/"},
        {" http://User:PW@H/x", UrlCredentials{"User", "PW"}, " http://H/x"},
        {"https://u@h/", UrlCredentials{"u", ""}, "https://h/"},
        {"http://:pw@h/", UrlCredentials{"", "pw"}, "http://h/"},
        {"http://a@b:c%zz@h/", UrlCredentials{"a@b", "c%zz"}, "http://h/"},
        {"u:p@h/x", UrlCredentials{"u", "p"}, "h/x"},
        {"http://h/?a=b@c", std::nullopt, "http://h/?a=b@c"},
        {"http://h?a@b/", std::nullopt, "http://h?a@b/"},
        {"http://h/", std::nullopt, "http://h/"},
    };
    for (const auto& r : rows) {
        const std::optional<UrlCredentials> got = urlCredentials(r.url);
        ASSERT_EQ(got.has_value(), r.credentials.has_value()) << r.url;
        if (got) {
            EXPECT_EQ(got->user, r.credentials->user) << r.url;
            EXPECT_EQ(got->password, r.credentials->password) << r.url;
        }
        EXPECT_EQ(urlWithoutCredentials(r.url), r.withoutThem) << r.url;
    }
}

}  // namespace
}  // namespace kivo
