// Sends rooms' endless live streams (FLV made as it goes, see
// media/live_room_stream.h) through cpp-httplib responses, each frame at its
// time, for the demo site and for the test sites that stand in for real ones.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace kivo {

// The room of a live stream path "/live/N.flv", N one to twelve decimal
// digits; nothing for any other path.
std::optional<std::uint64_t> liveStreamRoom(std::string_view path);

class LiveStreamSender {
  public:
    // At most maxStreams streams at once; more are refused (503) until one
    // ends, so that streams never take every server thread.
    explicit LiveStreamSender(int maxStreams);
    LiveStreamSender(const LiveStreamSender&) = delete;
    LiveStreamSender& operator=(const LiveStreamSender&) = delete;

    // Answers res with room's stream (200, chunked; for HTTP/1.0 ended by
    // the connection's end). onEnd, when set, runs once when the stream is
    // done with: its client went, a write failed or the sender stopped. It
    // runs on a server thread.
    void answer(std::uint64_t room, const httplib::Request& req, httplib::Response& res,
                std::function<void()> onEnd = {});
    // Ends every stream at once (a stream waiting for its next frame does
    // not wait for it) and every later one at its first frame, until start().
    void stop();
    void start();

  private:
    struct Stream;
    bool sendFrame(Stream& stream, const std::function<bool(const char*, std::size_t)>& write);

    const int maxStreams_;
    // Guards the two below; wake_ wakes waiting streams when stopping.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    int open_ = 0;
};

}  // namespace kivo
