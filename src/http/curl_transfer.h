// The state of CurlClient's session and of its transfer under way, and the
// steps that drive the transfer. Internal to the libcurl client.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "http/curl_client.h"
#include "http/curl_header_lines.h"
#include "http/raw_header_block.h"

namespace kivo {

// The reason a transfer fails with when the body passes its size limit.
inline constexpr const char* bodyBeyondTheLimit = "response body exceeds the size limit";

struct CurlEasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Where the transfer of the open request stands.
enum class TransferState {
    none,      // nothing sent since the request opened: no response to hand out
    running,   // the easy handle is attached to the multi handle
    complete,  // the whole response arrived
    failed,    // the transfer broke off; error says why
};

struct CurlClientState {
    using Clock = std::chrono::steady_clock;

    CurlClientOptions options;
    SessionOptions session;
    std::unique_ptr<CURL, CurlEasyCleanup> easy;
    // Cleaned up before easy (closeSession): it must let go of easy first.
    std::unique_ptr<CURLM, CurlMultiCleanup> multi;
    bool connected = false;
    Text host;
    int port = 0;
    std::optional<UrlCredentials> credentials;
    bool requestOpen = false;
    Text verb;
    Text path;
    RequestFlags flags = 0;
    Text error;

    // The transfer under way.
    TransferState transfer = TransferState::none;
    Text failReason;  // our own reason for aborting, preferred over curl's text
    Text statusLine;  // of the latest response head, a proxy's CONNECT answer included
    Bytes body;       // curl reads the request body from here
    CurlSlist headerList;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    RawHeaderBlock headers;
    long long headerBytes = 0;
    long long bodyBytes = 0;
    Bytes pending;  // received body bytes not yet handed out
    size_t pendingPos = 0;
    // The caller's buffer while read() waits for data: curl writes into it
    // directly. What does not fit waits in libcurl (the transfer pauses, and
    // the socket holds the rest) until the next read; only a piece larger than
    // the whole buffer goes to pending in part.
    unsigned char* target = nullptr;
    size_t targetRoom = 0;
    size_t targetFilled = 0;
    bool paused = false;
    bool stallArmed = false;
    Clock::time_point lastActivity;
    curl_off_t uploaded = 0;

    bool running() const { return transfer == TransferState::running; }
    // No complete response: none arrived, or none was asked for.
    bool withoutResponse() const {
        return transfer == TransferState::none || transfer == TransferState::failed;
    }
    size_t pendingLeft() const { return pending.size() - pendingPos; }
    // Body bytes ready for the caller, in its buffer or in pending.
    bool haveData() const { return targetFilled > 0 || pendingLeft() > 0; }
    void touch() { lastActivity = Clock::now(); }
    bool cancelled() const {
        return session.cancel != nullptr && session.cancel->load(std::memory_order_relaxed);
    }
};

// Sets every option of the transfer to address with the header list entries;
// the first option libcurl refused, else CURLE_OK.
CURLcode configureTransfer(CurlClientState& s, const Text& address,
                           const std::vector<Text>& headers);

// One step of the transfer: lets curl work, collects its verdict, else waits a
// short while for the sockets.
void pump(CurlClientState& s);
// Ends the transfer as failed with why; buffered body bytes are dropped.
void finishFailed(CurlClientState& s, const Text& why);
// Ends the transfer with libcurl's verdict; a failure keeps our own reason
// when we aborted it, else the proxy's refusal or libcurl's message.
void finishTransfer(CurlClientState& s, CURLcode code);
// Forgets the transfer, keeping the session and the request's target.
void resetTransfer(CurlClientState& s);
// Releases the handles; the state is as before openSession.
void closeSession(CurlClientState& s);

}  // namespace kivo
