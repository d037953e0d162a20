// Ready-made behaviours of a RawServer: answering, stalling, misbehaving.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "raw_server.h"

namespace kivo::test {

// Answers every request on the connection with the same response bytes.
Behaviour answerEach(std::string response);
// Answers the first request with response bytes, then closes the connection.
Behaviour answerThenClose(std::string response);
// Reads the request, sends the first bytes of a response (none, a head,
// part of a body) and then says nothing more until the client hangs up or
// the server stops.
Behaviour answerThenHold(std::string partial);
// answerThenHold with nothing at all.
Behaviour neverAnswer();
// A proxy's answer to CONNECT: a tunnel to 127.0.0.1:port (see
// RawConnection::tunnelTo).
Behaviour tunnelTo(int port, std::string establishedReply);
// Announces body in full, sends its first half and resets the connection.
Behaviour resetMidBody(std::string body);

// How a streamed body is delimited.
enum class Framing { contentLength, chunked, connectionClose };
// Streams `bytes` of page filler without markers from one small buffer, so
// the server holds none of the body; stops early when the client gives up.
Behaviour streamFiller(long long bytes, Framing framing);
// Answers every request with a redirect to the next address of an endless
// chain, counting the requests it saw.
Behaviour redirectLoop(std::shared_ptr<std::atomic<int>> requests);

// A page the test can swap while the server runs.
class SharedPage {
  public:
    void set(std::string page);
    std::string get() const;

  private:
    mutable std::mutex mutex_;
    std::string page_;
};
// Waits `delay` after each request, then answers with the page current at
// that moment.
Behaviour slowPage(std::shared_ptr<SharedPage> page, std::chrono::milliseconds delay);

}  // namespace kivo::test
