// A stand-in for the live site whose player address answers a small Flash
// movie (or a redirect, or a movie of the test's), for the player tests and the player benchmark.
// The movie fills its stage with movieBackground and, twice a second, loads variables from
// "vars.txt?topSid=" + the topSid it was given, an address relative to its
// own; the site records each such request.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo/live_stream_sender.h"
#include "demo/player_page.h"
#include "demo/request_target.h"
#include "demo/swf_writer.h"
#include "home_page_server.h"
#include "wait.h"

namespace kivo::test {

inline constexpr swf::Color movieBackground{0x20, 0x60, 0xa0};

inline std::string variablesMovie() {
    swf::MovieWriter movie(320, 240, 4);
    movie.setBackground(movieBackground);
    swf::ActionList load;
    load.pushString("vars.txt?topSid=")
        .pushString("topSid")
        .getVariable()
        .stringAdd()
        .pushString("_level0")
        .getUrl2(swf::loadVariablesIntoTarget);
    movie.doActions(load);
    movie.showFrame();
    movie.showFrame();
    return movie.finish();
}

class FlashSite {
  public:
    // What the player address answers: the body (or, when set, what movie
    // makes for the address's topSid), or with redirectStatus a redirect to
    // location, where "{topSid}" stands for that topSid.
    struct Answer {
        std::string contentType = std::string(flashContentType);
        std::string body = variablesMovie();
        int redirectStatus = 0;
        std::string location = {};
        std::function<std::string(const std::string& topSid)> movie = {};
    };
    using Clock = std::chrono::steady_clock;
    // A request of a movie for "vars.txt", relative to the movie's address.
    struct Request {
        std::string topSid;
        Clock::time_point at;
        std::string host;  // lower case, without the port
        std::string path;
        std::string query;
    };

    // How often a room's live stream was asked for, and how many of those
    // connections have ended.
    struct StreamCount {
        int opened = 0;
        int closed = 0;
    };

    // Serves through its own server, both directly ("/" is the home page)
    // and as the proxy for the player host; "/live/N.flv" is room N's live
    // stream, as the demo site sends it.
    FlashSite() {
        server_.setHandler([this](const httplib::Request& req, httplib::Response& res) {
            return answer(req, res);
        });
    }
    ~FlashSite() { live_.stop(); }
    // Breaks off every open live stream, as a server that goes away does
    // (no last chunk), and waits until they have ended.
    bool breakLiveStreams() {
        live_.stop();
        const bool ended =
            waitUntil([this] { return openLiveStreams() == 0; }, std::chrono::seconds(5));
        live_.start();
        return ended;
    }
    FlashSite(const FlashSite&) = delete;
    FlashSite& operator=(const FlashSite&) = delete;
    HomePageServer& server() { return server_; }

    void setAnswer(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // Serves body at path (any host) besides the player address, e.g. the
    // movie a redirect leads to.
    void serve(std::string path, std::string body,
               std::string contentType = std::string(flashContentType)) {
        std::lock_guard lock(mutex_);
        others_[std::move(path)] = {std::move(contentType), std::move(body)};
    }
    // Serves bytes at path (any host) as a live stream does: a tenth at
    // once, the rest spread evenly over seconds, chunked, with no length.
    void serveStream(std::string path, std::string bytes, int seconds) {
        std::lock_guard lock(mutex_);
        paced_[std::move(path)] = {std::make_shared<const std::string>(std::move(bytes)), seconds};
    }
    // The connections of the streams served at path.
    StreamCount pacedStreams(const std::string& path) {
        std::lock_guard lock(mutex_);
        return pacedStreams_[path];
    }
    // The movie's variable requests so far, oldest first.
    std::vector<Request> variableRequests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    StreamCount liveStreams(std::uint64_t room) {
        std::lock_guard lock(mutex_);
        return streams_[room];
    }
    // Live streams whose connection has not ended yet, of every room.
    int openLiveStreams() {
        std::lock_guard lock(mutex_);
        int open = 0;
        for (const auto& [room, count] : streams_) {
            open += count.opened - count.closed;
        }
        return open;
    }
    // Every request so far as "host path", host in lower case without the
    // port, oldest first.
    std::vector<std::string> requestLog() {
        std::lock_guard lock(mutex_);
        return requestLog_;
    }
    int playerRequests() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(playerRequests_.size());
    }
    // When the player address was asked for, oldest first.
    std::vector<Clock::time_point> playerRequestTimes() {
        std::lock_guard lock(mutex_);
        return playerRequests_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        requests_.clear();
        playerRequests_.clear();
        requestLog_.clear();
        others_.clear();
        streams_.clear();
        paced_.clear();
        pacedStreams_.clear();
    }

  private:
    static std::string withTopSid(std::string text, const std::string& topSid) {
        constexpr std::string_view mark = "{topSid}";
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
            text.replace(at, mark.size(), topSid);
            at += topSid.size();
        }
        return text;
    }

    bool answer(const httplib::Request& req, httplib::Response& res) {
        const RequestTarget target = resolveRequestTarget(req.path, req.get_header_value("Host"));
        std::lock_guard lock(mutex_);
        requestLog_.push_back(target.host + " " + target.path);
        res.set_header("Cache-Control", "no-store");
        if (target.path == demoPlayerPath) {
            playerRequests_.push_back(Clock::now());
            const std::string topSid = req.get_param_value("topSid");
            if (answer_.redirectStatus != 0) {
                res.status = answer_.redirectStatus;
                res.set_header("Location", withTopSid(answer_.location, topSid));
            } else {
                res.set_content(answer_.movie ? answer_.movie(topSid) : answer_.body,
                                answer_.contentType);
            }
            return true;
        }
        if (target.path.ends_with("/vars.txt")) {
            const auto query = req.target.find('?');
            requests_.push_back({req.get_param_value("topSid"), Clock::now(), target.host,
                                 target.path,
                                 query == std::string::npos ? "" : req.target.substr(query + 1)});
            res.set_content("answer=1", "text/plain");
            return true;
        }
        if (const auto room = liveStreamRoom(target.path)) {
            ++streams_[*room].opened;
            live_.answer(*room, req, res, [this, room = *room] {
                std::lock_guard lock(mutex_);
                ++streams_[room].closed;
            });
            return true;
        }
        if (const auto paced = paced_.find(target.path); paced != paced_.end()) {
            answerPaced(target.path, paced->second, res);
            return true;
        }
        if (const auto other = others_.find(target.path); other != others_.end()) {
            res.set_content(other->second.body, other->second.contentType);
            return true;
        }
        return false;
    }

    struct Paced {
        std::shared_ptr<const std::string> bytes;
        int seconds = 1;
    };

    // Called with mutex_ held.
    void answerPaced(const std::string& path, const Paced& paced, httplib::Response& res) {
        ++pacedStreams_[path].opened;
        auto sent = std::make_shared<std::size_t>(0);
        const auto start = Clock::now();
        res.set_chunked_content_provider(
            "video/x-flv",
            [paced, sent, start](std::size_t, httplib::DataSink& sink) {
                const std::string& bytes = *paced.bytes;
                const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                const std::size_t head = bytes.size() / 10;
                const auto due = std::min(
                    bytes.size(),
                    head + static_cast<std::size_t>(static_cast<double>(bytes.size() - head) *
                                                    elapsed / paced.seconds));
                if (*sent >= bytes.size()) {
                    sink.done();
                    return true;
                }
                if (*sent >= due) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                    return true;
                }
                const bool written = sink.write(bytes.data() + *sent, due - *sent);
                *sent = due;
                return written;
            },
            [this, path](bool) {
                std::lock_guard lock(mutex_);
                ++pacedStreams_[path].closed;
            });
    }

    std::mutex mutex_;
    Answer answer_;
    std::vector<Request> requests_;
    std::vector<Clock::time_point> playerRequests_;
    std::vector<std::string> requestLog_;
    std::map<std::string, Answer> others_;
    std::map<std::uint64_t, StreamCount> streams_;
    std::map<std::string, Paced> paced_;
    std::map<std::string, StreamCount> pacedStreams_;
    LiveStreamSender live_{8};
    // Last, so that its threads stop before what they use goes away.
    HomePageServer server_;
};

}  // namespace kivo::test
