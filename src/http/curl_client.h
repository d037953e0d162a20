// The production HttpClient on libcurl. It and its curl_* units (header
// lines, options, transfer) are the only code that sees curl.
#pragma once

#include <memory>

#include "http/http_client.h"

namespace kivo {

struct CurlClientOptions {
    // A PEM bundle trusted instead of the system's certificate store; empty
    // uses the system's. Verification of peer and host name stays on.
    Text caBundle;
};

struct CurlClientState;

// One request at a time; a session may carry several requests one after the
// other. The transfer runs on the caller's thread inside read(), which waits
// in short slices so that the cancel flag and the stall time-out are seen
// promptly; at most the data of one network read is buffered between calls.
class CurlClient final : public HttpClient {
  public:
    CurlClient();
    explicit CurlClient(CurlClientOptions options);
    ~CurlClient() override;
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    bool openSession(const SessionOptions& options) override;
    bool connect(const Text& host, int port,
                 const std::optional<UrlCredentials>& credentials) override;
    bool openRequest(const Text& verb, const Text& path, RequestFlags flags) override;
    void send(const Text& headers, const Bytes& body) override;
    int read(unsigned char* buffer, int n) override;
    Text rawHeaders() override;
    void close(ClientHandle handle) override;
    Text errorText() const override;

  private:
    std::unique_ptr<CurlClientState> s_;
};

}  // namespace kivo
