/*
 * Each fake HttpClient call appends its name to calls, keeps its arguments in public fields and
 * returns the scripted answer. read() hands out bodyPieces in order across calls, tracked by
 * piece_ and offset_. With stallReads set, read() instead blocks until the session's cancel flag
 * is set.
 */
#include "fake_client.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "wait.h"

namespace kivo::test {

bool FakeClient::openSession(const SessionOptions& options) {
    calls.push_back("openSession");
    session = options;
    return sessionOk;
}

bool FakeClient::connect(const Text& h, int p, const std::optional<UrlCredentials>& c) {
    calls.push_back("connect");
    host = h;
    port = p;
    credentials = c;
    return connectOk;
}

bool FakeClient::openRequest(const Text& v, const Text& p, RequestFlags f) {
    calls.push_back("openRequest");
    verb = v;
    path = p;
    flags = f;
    return requestOk;
}

void FakeClient::send(const Text& headers, const Bytes& body) {
    calls.push_back("send");
    if (throwOnSend) {
        // The call is already recorded, and sentHeaders and sentBody keep their earlier values.
        throw std::runtime_error("scripted throw");
    }
    sentHeaders = headers;
    sentBody = body;
}

int FakeClient::read(unsigned char* buffer, int n) {
    calls.push_back("read");
    if (stallReads) {
        stalled = true;
        // The cancel flag is read through the pointer saved by openSession; with no pointer, the
        // wait only ends after 30 s.
        waitUntil([this] { return session.cancel != nullptr && *session.cancel; },
                  std::chrono::seconds(30));
        return -1;
    }
    // Finished and empty pieces are skipped, so an empty piece never returns 0 in the middle of
    // the body.
    while (piece_ < bodyPieces.size() && offset_ == bodyPieces[piece_].size()) {
        ++piece_;
        offset_ = 0;
    }
    if (piece_ == bodyPieces.size()) {
        return failAfterBody ? -1 : 0;
    }
    const Bytes& p = bodyPieces[piece_];
    // A piece longer than n is split: a 10-byte piece with n of 4 gives 4, 4 and 2.
    const size_t count = std::min(p.size() - offset_, static_cast<size_t>(n));
    std::memcpy(buffer, p.data() + offset_, count);
    offset_ += count;
    return static_cast<int>(count);
}

Text FakeClient::rawHeaders() {
    calls.push_back("rawHeaders");
    return headerBlock;
}

// Only records which handle was closed; the fake has nothing to free.
void FakeClient::close(ClientHandle handle) {
    switch (handle) {
        case ClientHandle::request:
            calls.push_back("close request");
            break;
        case ClientHandle::connection:
            calls.push_back("close connection");
            break;
        case ClientHandle::session:
            calls.push_back("close session");
            break;
    }
}

}  // namespace kivo::test
