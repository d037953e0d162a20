// A cpp-httplib server on 127.0.0.1 that a test sets up, started and stopped
// with the object, over plain HTTP or TLS with the test certificate.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <httplib.h>

#include "http/loopback_server.h"

namespace kivo::test {

// The certificate of the TLS servers (issued to 127.0.0.1 and localhost);
// a client that trusts it and nothing else names this file.
const char* testCertificateFile();

enum class Transport { plain, tls };

// Listens on a free port of 127.0.0.1 on its own thread from construction
// to destruction.
class LocalHttpServer {
  public:
    using Setup = std::function<void(httplib::Server&)>;
    explicit LocalHttpServer(Setup setup, Transport transport = Transport::plain);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:port" ("https" over TLS), then path.
    std::string url(std::string_view path = "/") const;
    // The address as the scan takes it: a blank before url(path).
    std::string address(std::string_view path = "/") const { return " " + url(path); }

  private:
    std::unique_ptr<httplib::Server> server_;
    Transport transport_;
    LoopbackServerThread serverThread_;
    int port_ = -1;
};

}  // namespace kivo::test
