// A stand-in for the live site whose player address answers a small Flash
// movie, for the player tests and the player benchmark. The movie fills its
// stage with movieBackground and, twice a second, loads variables from
// "vars.txt?topSid=" + the topSid it was given, an address relative to its
// own; the site records each such request.
#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "demo/player_page.h"
#include "demo/request_target.h"
#include "demo/swf_writer.h"
#include "home_page_server.h"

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
    // What the player address answers.
    struct Answer {
        std::string contentType = std::string(flashContentType);
        std::string body = variablesMovie();
    };
    using Clock = std::chrono::steady_clock;
    struct Request {
        std::string topSid;
        Clock::time_point at;
    };

    // Serves through its own server, both directly ("/" is the home page)
    // and as the proxy for the player host.
    FlashSite() {
        server_.setHandler([this](const httplib::Request& req, httplib::Response& res) {
            return answer(req, res);
        });
    }
    HomePageServer& server() { return server_; }

    void setAnswer(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // The movie's variable requests so far, oldest first.
    std::vector<Request> variableRequests() {
        std::lock_guard lock(mutex_);
        return requests_;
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
    }

  private:
    bool answer(const httplib::Request& req, httplib::Response& res) {
        const RequestTarget target = resolveRequestTarget(req.path, req.get_header_value("Host"));
        std::lock_guard lock(mutex_);
        res.set_header("Cache-Control", "no-store");
        if (target.path == demoPlayerPath) {
            playerRequests_.push_back(Clock::now());
            res.set_content(answer_.body, answer_.contentType);
            return true;
        }
        if (target.path.ends_with("/vars.txt")) {
            requests_.push_back({req.get_param_value("topSid"), Clock::now()});
            res.set_content("answer=1", "text/plain");
            return true;
        }
        return false;
    }

    std::mutex mutex_;
    Answer answer_;
    std::vector<Request> requests_;
    std::vector<Clock::time_point> playerRequests_;
    // Last, so that its threads stop before what they use goes away.
    HomePageServer server_;
};

}  // namespace kivo::test
