// How a site's answer body reaches the page: as it came, or, for a live FLV
// stream, paced so that the emulated NetStream shows every frame with its
// sound in step (media/live_flv_pacer.h).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/live_flv_pacer.h"

namespace kivo {

class AnswerBody {
  public:
    using Clock = media::flv::LivePacer::Clock;
    using Piece = media::flv::LivePacer::Piece;

    // For an answer of status whose length is known or not, whose body
    // begins with first.
    AnswerBody(int status, std::optional<long long> length, std::string_view first);

    // The next bytes from the site, arrived at now: appends the pieces for
    // the page, each with when it may go.
    void push(std::string_view bytes, Clock::time_point now, std::vector<Piece>& out);

    bool paced() const { return pacer_ != nullptr; }

  private:
    std::unique_ptr<media::flv::LivePacer> pacer_;
};

}  // namespace kivo
