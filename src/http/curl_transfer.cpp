// Driving one transfer of the libcurl client: the pump, its verdicts and
// resetting the state between transfers.
#include <algorithm>
#include <string>

#include "http/curl_transfer.h"

namespace kivo {
namespace {

using Clock = CurlClientState::Clock;
using std::chrono::milliseconds;

// Longest wait inside one pump step: bounds how late a cancel is noticed.
constexpr milliseconds pollSlice{20};

// Ends a running transfer's attachment; the caller sets the state that follows.
void detach(CurlClientState& s) {
    if (s.running()) {
        curl_multi_remove_handle(s.multi.get(), s.easy.get());
    }
}

}  // namespace

void finishFailed(CurlClientState& s, const Text& why) {
    detach(s);
    s.transfer = TransferState::failed;
    s.error = why;
    s.pending.clear();
    s.pendingPos = 0;
}

namespace {

// A proxy that refused the tunnel of an https request: its status line
// says why (407 asks for credentials), as the status line of a plain-http
// request through the same proxy does.
Text refusedTunnel(const CurlClientState& s) {
    long connectCode = 0;
    if (curl_easy_getinfo(s.easy.get(), CURLINFO_HTTP_CONNECTCODE, &connectCode) != CURLE_OK ||
        connectCode < 300 || s.statusLine.empty()) {
        return {};
    }
    return "the proxy refused the tunnel: " + s.statusLine;
}

bool stalled(const CurlClientState& s, Clock::time_point now) {
    const milliseconds limit = s.session.limits.stallTimeout;
    return s.stallArmed && limit.count() > 0 && now - s.lastActivity > limit;
}

int pollTimeoutMs(const CurlClientState& s, Clock::time_point now) {
    milliseconds wait = pollSlice;
    if (s.stallArmed && s.session.limits.stallTimeout.count() > 0) {
        auto left = std::chrono::duration_cast<milliseconds>(s.lastActivity +
                                                             s.session.limits.stallTimeout - now);
        wait = std::clamp(left + milliseconds(1), milliseconds(1), pollSlice);
    }
    return static_cast<int>(wait.count());
}

}  // namespace

void finishTransfer(CurlClientState& s, CURLcode code) {
    if (code != CURLE_OK) {
        // libcurl 7 checks the limit against the announced length only,
        // libcurl 8 also while the body arrives: either way it is ours.
        if (code == CURLE_FILESIZE_EXCEEDED && s.failReason.empty()) {
            s.failReason = bodyBeyondTheLimit;
        }
        const Text tunnel = refusedTunnel(s);
        Text why = !s.failReason.empty()      ? s.failReason
                   : !tunnel.empty()          ? tunnel
                   : s.errorBuffer[0] != '\0' ? Text(s.errorBuffer)
                                              : Text(curl_easy_strerror(code));
        finishFailed(s, why);
        return;
    }
    detach(s);
    s.transfer = TransferState::complete;
    s.error.clear();
}

void pump(CurlClientState& s) {
    if (s.cancelled()) {
        finishFailed(s, "cancelled");
        return;
    }
    int running = 0;
    const CURLMcode m = curl_multi_perform(s.multi.get(), &running);
    if (m != CURLM_OK) {
        finishFailed(s, curl_multi_strerror(m));
        return;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(s.multi.get(), &queued)) {
        if (msg->msg == CURLMSG_DONE && s.running()) {
            finishTransfer(s, msg->data.result);
        }
    }
    if (!s.running() || s.haveData()) {
        return;
    }
    const auto now = Clock::now();
    if (stalled(s, now)) {
        finishFailed(s, "no data received for " +
                            std::to_string(s.session.limits.stallTimeout.count()) + " ms");
        return;
    }
    curl_multi_poll(s.multi.get(), nullptr, 0, pollTimeoutMs(s, now), nullptr);
}

void resetTransfer(CurlClientState& s) {
    detach(s);
    s.transfer = TransferState::none;
    s.failReason.clear();
    s.statusLine.clear();
    s.body.clear();
    s.headerList.reset();
    s.errorBuffer[0] = '\0';
    s.headers.clear();
    s.headerBytes = 0;
    s.bodyBytes = 0;
    s.pending.clear();
    s.pendingPos = 0;
    s.paused = false;
    s.stallArmed = false;
    s.uploaded = 0;
}

void closeSession(CurlClientState& s) {
    resetTransfer(s);
    s.multi.reset();
    s.easy.reset();
    s.connected = false;
    s.credentials.reset();
    s.requestOpen = false;
}

}  // namespace kivo
