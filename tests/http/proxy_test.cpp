// Which way a request goes: direct, through the proxy the caller names, or
// as the proxy environment variables say.
#include <gtest/gtest.h>

#include <mutex>

#include "http/curl_client.h"
#include "http/page_request.h"
#include "support/environment.h"
#include "support/local_http_server.h"
#include "support/raw_behaviours.h"
#include "support/raw_server.h"

namespace kivo {
namespace {

using test::LocalHttpServer;

// A forward proxy stand-in: answers every request itself and notes the
// absolute address it was asked for.
class ProxyServer {
  public:
    // Every GET, whatever its path, records the request target and answers with it in the body.
    // The lock is needed because the handler runs on the server's thread while the test reads
    // targets.
    ProxyServer()
        : server_([this](httplib::Server& s) {
              s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
                  std::lock_guard lock(mutex_);
                  targets_.push_back(req.target);
                  res.set_content("via proxy " + req.target, "text/plain");
              });
          }) {}
    std::string address() const { return "127.0.0.1:" + std::to_string(server_.port()); }
    // Returns a copy taken under the lock, so callers never see the vector while the server thread
    // changes it.
    std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }

  private:
    // Declared before server_, so the mutex and the vector exist before the server starts and are
    // destroyed only after it has stopped.
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    LocalHttpServer server_;
};

class HttpProxyChoice : public testing::Test {
  protected:
    test::NoProxyEnvironment noProxy_;
    ProxyServer proxy_;
    LocalHttpServer origin_{[](httplib::Server& s) {
        s.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("origin", "text/plain");
        });
    }};
};

// Calling with no args goes direct even though http_proxy names the proxy, which records nothing.
TEST_F(HttpProxyChoice, AbsentGoesDirectDespiteTheEnvironment) {
    test::ScopedEnv env({{"http_proxy", "http://" + proxy_.address()}});
    EXPECT_EQ(bytesToText(PageRequest(origin_.url())), "origin");
    EXPECT_TRUE(proxy_.targets().empty());
}

TEST_F(HttpProxyChoice, EmptyFollowsHttpProxyVariable) {
    test::ScopedEnv env({{"http_proxy", "http://" + proxy_.address()}});
    // The room scan's call: the site's host needs no name lookup here.
    EXPECT_EQ(PageRequestText(" http://live.kivo.test/"), "via proxy http://live.kivo.test/");
    // The proxy receives the absolute address without the caller's leading blank.
    EXPECT_EQ(proxy_.targets(), std::vector<std::string>{"http://live.kivo.test/"});
}

// no_proxy lists the origin's address, so the request goes direct despite http_proxy.
TEST_F(HttpProxyChoice, EmptyHonoursNoProxy) {
    test::ScopedEnv env(
        {{"http_proxy", "http://" + proxy_.address()}, {"no_proxy", std::string("127.0.0.1")}});
    EXPECT_EQ(PageRequestText(origin_.url()), "origin");
    EXPECT_TRUE(proxy_.targets().empty());
}

TEST_F(HttpProxyChoice, EmptyWithoutVariablesGoesDirect) {
    EXPECT_EQ(PageRequestText(origin_.url()), "origin");
}

// http_proxy points at a refusing port and no_proxy "*" would exempt every host. The request
// succeeds only through the proxy the caller supplied.
TEST_F(HttpProxyChoice, SuppliedServesHttpRegardlessOfTheEnvironment) {
    const test::RefusingPort refusing;
    test::ScopedEnv env({{"http_proxy", refusing.url("")}, {"no_proxy", std::string("*")}});
    RequestArgs args;
    args.proxy = proxy_.address();
    EXPECT_EQ(PageRequestText("http://live.kivo.test/a?b=1", args),
              "via proxy http://live.kivo.test/a?b=1");
}

// A supplied proxy is not used for https; the TLS origin is reached directly and the proxy records
// nothing. The client trusts the test certificate so the TLS handshake succeeds.
TEST_F(HttpProxyChoice, SuppliedLeavesHttpsDirect) {
    LocalHttpServer secure(
        [](httplib::Server& s) {
            s.Get("/", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("secure origin", "text/plain");
            });
        },
        test::Transport::tls);
    CurlClient client(CurlClientOptions{test::testCertificateFile()});
    RequestArgs args;
    args.proxy = proxy_.address();
    args.client = &client;
    EXPECT_EQ(PageRequestText(secure.url(), args), "secure origin");
    EXPECT_TRUE(proxy_.targets().empty());
}

// https through the proxy of the environment: the proxy's own reply to the
// CONNECT is not part of the response the caller gets back.
TEST_F(HttpProxyChoice, HttpsTunnelsThroughTheEnvironmentsProxy) {
    LocalHttpServer secure(
        [](httplib::Server& s) {
            s.Get("/", [](const httplib::Request&, httplib::Response& res) {
                res.set_header("X-Origin", "yes");
                res.set_content("secure origin", "text/plain");
            });
        },
        test::Transport::tls);
    // The tunnel answers the CONNECT with its own 200 and an X-Tunnel header, then relays bytes to
    // the TLS origin.
    test::RawServer tunnel(test::tunnelTo(
        secure.port(), "HTTP/1.1 200 Connection established\r\nX-Tunnel: yes\r\n\r\n"));
    test::ScopedEnv env({{"https_proxy", "http://127.0.0.1:" + std::to_string(tunnel.port())}});
    CurlClient client(CurlClientOptions{test::testCertificateFile()});
    Text rawHeaders;
    Text error;
    RequestArgs args;
    // An explicitly empty proxy leaves the choice to the environment, here https_proxy.
    args.proxy = "";
    args.client = &client;
    args.rawHeaders = &rawHeaders;
    args.error = &error;
    EXPECT_EQ(PageRequestText(secure.url(), args), "secure origin") << error;
    ASSERT_EQ(tunnel.requests().size(), 1u);
    EXPECT_TRUE(tunnel.requests()[0].starts_with(
        "CONNECT 127.0.0.1:" + std::to_string(secure.port()) + " "))
        << tunnel.requests()[0];
    // The raw headers start with the origin's status line and hold its X-Origin header but none of
    // the tunnel's own reply.
    EXPECT_TRUE(rawHeaders.starts_with("HTTP/1.1 200 OK\r\n")) << rawHeaders;
    EXPECT_NE(rawHeaders.find("X-Origin: yes"), Text::npos) << rawHeaders;
    EXPECT_EQ(rawHeaders.find("X-Tunnel"), Text::npos) << rawHeaders;
}

}  // namespace
}  // namespace kivo
