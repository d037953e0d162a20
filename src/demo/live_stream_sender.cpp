#include "demo/live_stream_sender.h"

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>

#include "media/live_room_stream.h"

namespace kivo {
namespace {

// Frames go out at their timestamps from the stream's start, this much
// early, so that a player has a little in hand.
constexpr int headStartFrames = 2;
using Frames = std::chrono::duration<std::int64_t, std::ratio<1, media::liveFramesPerSecond>>;

}  // namespace

// One live stream being sent: what comes next, and when it started.
struct LiveStreamSender::Stream {
    explicit Stream(std::uint64_t room) : frames(room) {}
    media::LiveRoomStream frames;
    std::uint64_t next = 0;
    std::chrono::steady_clock::time_point start;
};

std::optional<std::uint64_t> liveStreamRoom(std::string_view path) {
    constexpr std::string_view prefix = "/live/";
    constexpr std::string_view suffix = ".flv";
    if (path.size() <= prefix.size() + suffix.size() || !path.starts_with(prefix) ||
        !path.ends_with(suffix)) {
        return std::nullopt;
    }
    const std::string_view digits =
        path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    if (digits.size() > 12) {
        return std::nullopt;
    }
    std::uint64_t room = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        room = room * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return room;
}

LiveStreamSender::LiveStreamSender(int maxStreams) : maxStreams_(maxStreams) {}

void LiveStreamSender::answer(std::uint64_t room, const httplib::Request& req,
                              httplib::Response& res, std::function<void()> onEnd) {
    {
        const std::lock_guard lock(mutex_);
        if (open_ >= maxStreams_) {
            res.status = 503;
            res.set_header("Retry-After", "5");
            res.set_content("too many live streams\n", "text/plain; charset=utf-8");
            return;
        }
        ++open_;
    }
    // A stream has no ranges; it comes whole from its start. Set here, or
    // httplib would make a ranged request a 206 without a range, and from
    // 0.14 (Debian 13 has 0.18) it answers 416 to a range on a body of no
    // known length: the request's ranges are forgotten. The request is
    // httplib's own object, not a const one, so it may be changed.
    const_cast<httplib::Request&>(req).ranges.clear();
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    auto stream = std::make_shared<Stream>(room);
    auto provider = [this, stream](std::size_t, httplib::DataSink& sink) {
        return sendFrame(*stream, sink.write);
    };
    // Runs once the response is done with, however the stream ended.
    auto release = [this, onEnd = std::move(onEnd)](bool) {
        {
            const std::lock_guard lock(mutex_);
            --open_;
        }
        if (onEnd) {
            onEnd();
        }
    };
    // The stream has no length: chunks, or for HTTP/1.0, which knows no
    // chunks, the end of the connection.
    if (req.version == "HTTP/1.0") {
        res.set_content_provider("video/x-flv", std::move(provider), std::move(release));
    } else {
        res.set_chunked_content_provider("video/x-flv", std::move(provider), std::move(release));
    }
}

// Sends the next frame at its time (the file header goes with the first);
// false ends the stream: the client has gone or the sender stops.
bool LiveStreamSender::sendFrame(Stream& stream,
                                 const std::function<bool(const char*, std::size_t)>& write) {
    std::string bytes;
    if (stream.next == 0) {
        stream.start = std::chrono::steady_clock::now();
        bytes = media::LiveRoomStream::header();
    }
    const auto due =
        stream.start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           Frames(static_cast<std::int64_t>(stream.next) - headStartFrames));
    {
        std::unique_lock lock(mutex_);
        if (wake_.wait_until(lock, due, [this] { return stopping_; })) {
            return false;
        }
    }
    bytes += stream.frames.frameTags(stream.next++);
    return write(bytes.data(), bytes.size());
}

void LiveStreamSender::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
}

void LiveStreamSender::start() {
    const std::lock_guard lock(mutex_);
    stopping_ = false;
}

}  // namespace kivo
