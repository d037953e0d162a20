/*
 * Implements CurlClient as a chain of steps over one easy and one multi handle kept in
 * CurlClientState: openSession makes the handles, connect records host, port and credentials,
 * openRequest records verb, path and flags, send configures the transfer and adds it to the multi
 * handle, and read drives it and hands out body bytes. Each step refuses to run, leaving a reason
 * for errorText, unless the step before it has run. close undoes one level at a time; only the
 * session level goes through closeSession, as the destructor and openSession do.
 */
#include "http/curl_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "http/curl_transfer.h"
#include "http/header_list.h"
#include "http/request_target.h"

namespace kivo {
namespace {

void initCurlOnce() {
    // A function-local static, so curl_global_init runs once per process, on the first
    // openSession; its result is never checked.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

}  // namespace

CurlClient::CurlClient() : CurlClient(CurlClientOptions{}) {}

CurlClient::CurlClient(CurlClientOptions options) : s_(std::make_unique<CurlClientState>()) {
    s_->options = std::move(options);
}

CurlClient::~CurlClient() {
    closeSession(*s_);
}

bool CurlClient::openSession(const SessionOptions& options) {
    // Opening a session again first drops the previous session's handles and state.
    closeSession(*s_);
    initCurlOnce();
    s_->easy.reset(curl_easy_init());
    s_->multi.reset(curl_multi_init());
    if (s_->easy == nullptr || s_->multi == nullptr) {
        closeSession(*s_);
        s_->error = "cannot create a client handle";
        return false;
    }
    s_->session = options;
    s_->error.clear();
    return true;
}

bool CurlClient::connect(const Text& host, int port,
                         const std::optional<UrlCredentials>& credentials) {
    if (s_->easy == nullptr) {
        s_->error = "no client handle";
        return false;
    }
    s_->host = host;
    s_->port = port;
    s_->credentials = credentials;
    s_->connected = true;
    return true;
}

bool CurlClient::openRequest(const Text& verb, const Text& path, RequestFlags flags) {
    if (!s_->connected) {
        s_->error = "no connection handle";
        return false;
    }
    resetTransfer(*s_);
    s_->verb = verb;
    s_->path = path;
    s_->flags = flags;
    s_->requestOpen = true;
    s_->error.clear();
    return true;
}

void CurlClient::send(const Text& headers, const Bytes& body) {
    CurlClientState& s = *s_;
    if (!s.requestOpen) {
        s.error = "no request handle";
        return;
    }
    resetTransfer(s);
    const std::optional<Text> address =
        requestAddress((s.flags & flagSecure) != 0, s.host, s.port, s.path);
    if (!address) {
        finishFailed(s, "cannot address host \"" + s.host + "\" port " + std::to_string(s.port));
        return;
    }
    const HeaderListPlan plan = planHeaderList(headers);
    if (!plan.problem.empty()) {
        finishFailed(s, plan.problem);
        return;
    }
    s.body = body;
    // The handle is reused across requests, so every option of the previous request is cleared and
    // configureTransfer sets all of them anew.
    curl_easy_reset(s.easy.get());
    const CURLcode c = configureTransfer(s, *address, plan.entries);
    if (c != CURLE_OK) {
        finishFailed(s, curl_easy_strerror(c));
        return;
    }
    const CURLMcode m = curl_multi_add_handle(s.multi.get(), s.easy.get());
    if (m != CURLM_OK) {
        finishFailed(s, curl_multi_strerror(m));
        return;
    }
    // No data moves here; the transfer only advances inside read.
    s.transfer = TransferState::running;
    s.touch();
}

int CurlClient::read(unsigned char* buffer, int n) {
    CurlClientState& s = *s_;
    if (buffer == nullptr || n <= 0) {
        return 0;
    }
    // Bytes of a piece that overflowed the caller's previous buffer go out first, without touching
    // the network.
    if (s.pendingLeft() > 0) {
        const size_t count = std::min(s.pendingLeft(), static_cast<size_t>(n));
        std::memcpy(buffer, s.pending.data() + s.pendingPos, count);
        s.pendingPos += count;
        return static_cast<int>(count);
    }
    // Nothing is buffered: curl writes what arrives into buffer itself.
    s.target = buffer;
    s.targetRoom = static_cast<size_t>(n);
    s.targetFilled = 0;
    if (s.paused && s.running()) {
        s.paused = false;
        // Hands over the piece that waits, usually before it returns.
        const CURLcode code = curl_easy_pause(s.easy.get(), CURLPAUSE_CONT);
        if (code != CURLE_OK) {
            finishTransfer(s, code);  // such as the size limit, hit by what waited
        }
    }
    // Drives the transfer until some bytes have landed or it stops running.
    while (!s.haveData() && s.running()) {
        pump(s);
    }
    const size_t filled = s.targetFilled;
    s.target = nullptr;
    s.targetRoom = 0;
    s.targetFilled = 0;
    // A count while a response stands, such as 1500 bytes into a 4096-byte buffer; -1 once
    // withoutResponse holds, even if bytes were copied; 0 at the end of the body.
    if (filled > 0 && !s.withoutResponse()) {
        return static_cast<int>(filled);
    }
    return s.withoutResponse() ? -1 : 0;
}

Text CurlClient::rawHeaders() {
    // Empty whenever withoutResponse holds, matching read answering -1.
    return s_->withoutResponse() ? Text() : s_->headers.text();
}

void CurlClient::close(ClientHandle handle) {
    switch (handle) {
        case ClientHandle::request:
            resetTransfer(*s_);
            s_->requestOpen = false;
            break;
        case ClientHandle::connection:
            s_->connected = false;
            s_->credentials.reset();
            break;
        case ClientHandle::session:
            closeSession(*s_);
            break;
    }
}

Text CurlClient::errorText() const {
    return s_->error;
}

}  // namespace kivo
