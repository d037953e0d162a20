#include "demo/demo_site.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "demo/player_page.h"
#include "demo/request_target.h"
#include "media/live_room_stream.h"
#include "scan/room_constants.h"
#include "text/text.h"

namespace kivo {
namespace {

// Host names compare without case; the target's host is already lower case.
bool servesSite(const RequestTarget& target) {
    return target.host == toLowerCase(siteHost) || isLoopbackHost(target.host);
}

bool servesPlayer(const RequestTarget& target) {
    return target.host == toLowerCase(playerHost) || isLoopbackHost(target.host);
}

// Request text ends up on the log; a control character in it must not be
// able to start a line of its own.
std::string printable(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            c = '?';
        }
    }
    return out;
}

// The room of a live stream path "/live/N.flv", N one to twelve decimal
// digits; nothing for any other path.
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

// Frames go out at their timestamps from the stream's start, this much
// early, so that a player has a little in hand.
constexpr int liveHeadStartFrames = 2;
using LiveFrames = std::chrono::duration<std::int64_t, std::ratio<1, media::liveFramesPerSecond>>;

// Server threads beside the live streams, for every other request (what
// cpp-httplib would start with on a small machine).
constexpr int requestThreads = 8;

std::string logLine(const httplib::Request& req, const httplib::Response& res) {
    const RequestTarget target = resolveRequestTarget(req.path, req.get_header_value("Host"));
    const auto query = req.target.find('?');
    std::string line = req.method + " " + target.host + target.path;
    if (query != std::string::npos) {
        line += req.target.substr(query);
    }
    return printable(line) + " " + std::to_string(res.status);
}

}  // namespace

struct DemoSite::Impl {
    explicit Impl(DemoSiteOptions o) : options(std::move(o)) {}

    // One live stream being sent: what comes next, and when it started.
    struct LiveStream {
        explicit LiveStream(std::uint64_t room) : frames(room) {}
        media::LiveRoomStream frames;
        std::uint64_t next = 0;
        std::chrono::steady_clock::time_point start;
    };

    void answer(const httplib::Request& req, httplib::Response& res) {
        const RequestTarget target = resolveRequestTarget(req.path, req.get_header_value("Host"));
        if (const auto room = liveStreamRoom(target.path); room && servesPlayer(target)) {
            answerLiveStream(*room, req, res);
            return;
        }
        if (target.path == "/" && servesSite(target)) {
            res.set_content(options.homePage, "text/html; charset=gbk");
            return;
        }
        if (target.path == demoPlayerPath && servesPlayer(target)) {
            const std::string topSid = req.get_param_value("topSid");
            if (topSid.empty()) {
                res.status = 400;
                res.set_content("topSid missing\n", "text/plain; charset=utf-8");
                return;
            }
            res.set_content(demoPlayerMovie(topSid), std::string(flashContentType));
            return;
        }
        res.status = 404;
        res.set_content("not found\n", "text/plain; charset=utf-8");
    }

    void answerLiveStream(std::uint64_t room, const httplib::Request& req, httplib::Response& res) {
        {
            const std::lock_guard lock(liveMutex);
            if (openLiveStreams >= options.maxLiveStreams) {
                res.status = 503;
                res.set_header("Retry-After", "5");
                res.set_content("too many live streams\n", "text/plain; charset=utf-8");
                return;
            }
            ++openLiveStreams;
        }
        // Set here, or a Range header would make it a 206 without a range.
        res.status = 200;
        res.set_header("Cache-Control", "no-store");
        auto stream = std::make_shared<LiveStream>(room);
        auto provider = [this, stream](std::size_t, httplib::DataSink& sink) {
            return sendLiveFrame(*stream, sink);
        };
        // Runs once the response is done with, however the stream ended.
        auto release = [this](bool) {
            const std::lock_guard lock(liveMutex);
            --openLiveStreams;
        };
        // The stream has no length: chunks, or for HTTP/1.0, which knows no
        // chunks, the end of the connection.
        if (req.version == "HTTP/1.0") {
            res.set_content_provider("video/x-flv", std::move(provider), std::move(release));
        } else {
            res.set_chunked_content_provider("video/x-flv", std::move(provider),
                                             std::move(release));
        }
    }

    // Sends the next frame at its time (the file header goes with the first);
    // false ends the stream: the client has gone or the site stops.
    bool sendLiveFrame(LiveStream& stream, httplib::DataSink& sink) {
        std::string bytes;
        if (stream.next == 0) {
            stream.start = std::chrono::steady_clock::now();
            bytes = media::LiveRoomStream::header();
        }
        const auto due = stream.start +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(LiveFrames(
                             static_cast<std::int64_t>(stream.next) - liveHeadStartFrames));
        {
            std::unique_lock lock(liveMutex);
            if (liveWake.wait_until(lock, due, [this] { return stopping; })) {
                return false;
            }
        }
        bytes += stream.frames.frameTags(stream.next++);
        return sink.write(bytes.data(), bytes.size());
    }

    DemoSiteOptions options;
    // Guards the two below; liveWake wakes waiting streams when stopping.
    std::mutex liveMutex;
    std::condition_variable liveWake;
    bool stopping = false;
    int openLiveStreams = 0;
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> listenEnded{false};
};

DemoSite::DemoSite(DemoSiteOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    Impl& impl = *impl_;
    // Each live stream holds a server thread for as long as it runs.
    const int threads = std::clamp(impl.options.maxLiveStreams, 0, 1000) + requestThreads;
    impl.server.new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };
    // Every target goes to one handler: a proxied request's path is a whole
    // URL, which no path pattern would route.
    impl.server.Get(".*", [&impl](const httplib::Request& req, httplib::Response& res) {
        impl.answer(req, res);
    });
    if (impl.options.log) {
        impl.server.set_logger([&impl](const httplib::Request& req, const httplib::Response& res) {
            impl.options.log(logLine(req, res));
        });
    }
}

DemoSite::~DemoSite() {
    stop();
}

int DemoSite::start(int port) {
    Impl& impl = *impl_;
    if (impl.thread.joinable()) {
        return -1;
    }
    const int bound = port == 0 ? impl.server.bind_to_any_port("127.0.0.1")
                                : (impl.server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0) {
        return -1;
    }
    impl.listenEnded = false;
    {
        const std::lock_guard lock(impl.liveMutex);
        impl.stopping = false;
    }
    impl.thread = std::thread([&impl] {
        impl.server.listen_after_bind();
        impl.listenEnded = true;
    });
    // stop() only reaches a server that has entered its accept loop.
    while (!impl.server.is_running() && !impl.listenEnded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return bound;
}

void DemoSite::stop() {
    Impl& impl = *impl_;
    if (impl.thread.joinable()) {
        // A stream waiting for its next frame ends now, not when the frame
        // is due.
        {
            const std::lock_guard lock(impl.liveMutex);
            impl.stopping = true;
        }
        impl.liveWake.notify_all();
        impl.server.stop();
        impl.thread.join();
    }
}

}  // namespace kivo
