#include "demo/demo_site.h"

#include <httplib.h>

#include <algorithm>
#include <mutex>
#include <set>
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

// A room number the control paths accept: 1 to 12 digits.
bool isRoomNumber(std::string_view sid) {
    return !sid.empty() && sid.size() <= 12 &&
           std::all_of(sid.begin(), sid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// page with the markers of the hidden rooms renamed so that no room pattern
// finds them ("data-sid=" becomes "data-off-sid=").
Text withoutRooms(Text page, const std::set<std::string, std::less<>>& hidden) {
    for (const std::string& sid : hidden) {
        const std::string marker = "data-sid=\"" + sid + "\"";
        for (auto at = page.find(marker); at != Text::npos; at = page.find(marker, at + 1)) {
            page.replace(at, 5, "data-off-");
        }
    }
    return page;
}

constexpr std::string_view hidePath = "/demo/hide";
constexpr std::string_view showPath = "/demo/show";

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
            res.set_content(homePage(), "text/html; charset=gbk");
            return;
        }
        if ((target.path == hidePath || target.path == showPath) && servesSite(target)) {
            const std::string sid = req.get_param_value("sid");
            if (!isRoomNumber(sid)) {
                res.status = 400;
                res.set_content("sid: 1 to 12 digits\n", "text/plain; charset=utf-8");
                return;
            }
            const bool hide = target.path == hidePath;
            setListed(sid, !hide);
            res.set_content((hide ? "hidden " : "listed ") + sid + "\n",
                            "text/plain; charset=utf-8");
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

    Text homePage() {
        const std::lock_guard lock(pageMutex);
        return hidden.empty() ? options.homePage : withoutRooms(options.homePage, hidden);
    }

    void setListed(std::string_view sid, bool listed) {
        const std::lock_guard lock(pageMutex);
        if (listed) {
            if (const auto found = hidden.find(sid); found != hidden.end()) {
                hidden.erase(found);
            }
        } else {
            hidden.emplace(sid);
        }
    }

    DemoSiteOptions options;
    // The page and the rooms left out of it, changed while requests read them.
    std::mutex pageMutex;
    std::set<std::string, std::less<>> hidden;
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

void DemoSite::setHomePage(Text page) {
    const std::lock_guard lock(impl_->pageMutex);
    impl_->options.homePage = std::move(page);
}

void DemoSite::hideRoom(std::string_view sid) {
    impl_->setListed(sid, false);
}

void DemoSite::showRoom(std::string_view sid) {
    impl_->setListed(sid, true);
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
