#include "local_http_server.h"

#include <stdexcept>

#ifndef KIVO_TEST_DATA
#error "KIVO_TEST_DATA must name tests/support/data"
#endif

namespace kivo::test {
namespace {

std::unique_ptr<httplib::Server> makeServer(Transport transport) {
    if (transport == Transport::tls) {
        return std::make_unique<httplib::SSLServer>(testCertificateFile(),
                                                    KIVO_TEST_DATA "/localhost-key.pem");
    }
    return std::make_unique<httplib::Server>();
}

// A web engine keeps several idle connections open, each holding a server
// thread for the keep-alive time, and a live stream holds one for as long
// as it plays: more threads than cpp-httplib's default of eight.
constexpr std::size_t serverThreads = 32;

}  // namespace

const char* testCertificateFile() {
    return KIVO_TEST_DATA "/localhost-cert.pem";
}

LocalHttpServer::LocalHttpServer(Setup setup, Transport transport)
    : server_(makeServer(transport)), transport_(transport) {
    server_->new_task_queue = [] { return new httplib::ThreadPool(serverThreads); };
    setup(*server_);
    port_ = serverThread_.bind(*server_);
    if (port_ <= 0) {
        throw std::runtime_error("cannot bind the test server");
    }
    // The handlers read the port (url()).
    serverThread_.listen();
}

LocalHttpServer::~LocalHttpServer() {
    serverThread_.stop();
}

std::string LocalHttpServer::url(std::string_view path) const {
    return std::string(transport_ == Transport::tls ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace kivo::test
