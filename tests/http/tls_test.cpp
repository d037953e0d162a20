// HTTPS with certificate and host name verification.
#include <gtest/gtest.h>

#include "http/curl_client.h"
#include "http/page_request.h"
#include "support/environment.h"
#include "support/local_http_server.h"

namespace kivo {
namespace {

using test::LocalHttpServer;

class HttpTls : public testing::Test {
  protected:
    test::NoProxyEnvironment noProxy_;
    LocalHttpServer secure_{[](httplib::Server& s) {
                                s.Get("/", [](const httplib::Request&, httplib::Response& res) {
                                    res.set_header("X-Secure", "yes");
                                    res.set_content("secret", "text/plain");
                                });
                            },
                            test::Transport::tls};
    // Trusts the test certificate and nothing else.
    CurlClient trusting_{CurlClientOptions{test::testCertificateFile()}};
};

TEST_F(HttpTls, AnUntrustedCertificateGivesNothing) {
    Text rawHeaders;
    Text error;
    RequestArgs args;
    args.rawHeaders = &rawHeaders;
    args.error = &error;
    EXPECT_EQ(PageRequestText(secure_.url(), args), "");
    EXPECT_EQ(rawHeaders, "");
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
}

TEST_F(HttpTls, ATrustedCertificateIsServed) {
    RequestArgs args;
    args.client = &trusting_;
    EXPECT_EQ(PageRequestText(secure_.url(), args), "secret");
}

TEST_F(HttpTls, PlainHttpFollowsARedirectToHttps) {
    const std::string target = secure_.url();
    LocalHttpServer plain([&](httplib::Server& s) {
        s.Get("/", [target](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(target, 302);
        });
    });
    Text rawHeaders;
    RequestArgs args;
    args.rawHeaders = &rawHeaders;
    args.client = &trusting_;
    EXPECT_EQ(PageRequestText(plain.url(), args), "secret");
    EXPECT_NE(rawHeaders.find("X-Secure: yes"), std::string::npos) << rawHeaders;
}

}  // namespace
}  // namespace kivo
