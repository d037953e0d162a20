// A scripted HttpClient: answers what a test sets up and records every call.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "http/http_client.h"

namespace kivo::test {

class FakeClient : public HttpClient {
  public:
    // Script.
    bool sessionOk = true;
    bool connectOk = true;
    bool requestOk = true;
    std::vector<Bytes> bodyPieces;  // read() hands these out in order
    bool failAfterBody = false;     // read() then answers -1 instead of 0
    Text headerBlock;               // what rawHeaders() answers
    Text failure = "scripted failure";
    bool throwOnSend = false;  // send() throws std::runtime_error("scripted throw")
    // read() waits until the session's cancel flag is set (30 s at the most),
    // then fails: a server that stalls, without a server.
    bool stallReads = false;

    // Record.
    std::vector<std::string> calls;
    SessionOptions session;
    Text host;
    int port = -1;
    std::optional<UrlCredentials> credentials;
    Text verb;
    Text path;
    RequestFlags flags = 0;
    Text sentHeaders;
    Bytes sentBody;
    // Set once a stalled read() has begun waiting.
    std::atomic<bool> stalled{false};

    bool openSession(const SessionOptions& options) override;
    bool connect(const Text& host, int port,
                 const std::optional<UrlCredentials>& credentials) override;
    bool openRequest(const Text& verb, const Text& path, RequestFlags flags) override;
    void send(const Text& headers, const Bytes& body) override;
    int read(unsigned char* buffer, int n) override;
    Text rawHeaders() override;
    void close(ClientHandle handle) override;
    Text errorText() const override { return failure; }

  private:
    size_t piece_ = 0;
    size_t offset_ = 0;
};

}  // namespace kivo::test
