#include "demo/demo_site.h"

#include <httplib.h>

#include <algorithm>
#include <string>

#include "demo/live_stream_sender.h"
#include "demo/player_page.h"
#include "demo/request_target.h"
#include "http/loopback_server.h"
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
    explicit Impl(DemoSiteOptions o) : options(std::move(o)), live(options.maxLiveStreams) {}

    void answer(const httplib::Request& req, httplib::Response& res) {
        const RequestTarget target = resolveRequestTarget(req.path, req.get_header_value("Host"));
        if (const auto room = liveStreamRoom(target.path); room && servesPlayer(target)) {
            live.answer(*room, req, res);
            // The request's own line comes when the stream ends; this one
            // lets a watcher see a stream begin while it plays.
            if (res.status == 200 && options.log) {
                options.log("streaming " + printable(target.host + target.path));
            }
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

    DemoSiteOptions options;
    LiveStreamSender live;
    httplib::Server server;
    // After the server, so that it stops the server before the server goes.
    LoopbackServerThread serverThread;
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
    if (impl.serverThread.serving()) {
        return -1;
    }
    impl.live.start();
    const int bound = impl.serverThread.start(impl.server, port);
    if (bound < 0) {
        impl.live.stop();
    }
    return bound;
}

void DemoSite::stop() {
    Impl& impl = *impl_;
    if (impl.serverThread.serving()) {
        // A stream waiting for its next frame ends now, not when the frame
        // is due.
        impl.live.stop();
        impl.serverThread.stop();
    }
}

}  // namespace kivo
