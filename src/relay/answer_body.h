// How a site's answer body reaches the page: as it came, or, for a live FLV
// stream (one of no announced length), made playable on its way. Each stage
// takes the bytes the one before it gave: sound the emulator cannot play is
// repaired (media/flv_audio_repair.h), then the stream is paced so that the
// emulated NetStream shows every frame with its sound in step
// (media/live_flv_pacer.h). The pacer comes last: it times what the page
// gets.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/flv_audio_repair.h"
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
    // Whether the body's sound is looked at (and repaired where needed).
    bool soundChecked() const { return audioRepair_ != nullptr; }

  private:
    std::unique_ptr<media::flv::AudioRepair> audioRepair_;
    std::string repaired_;
    std::unique_ptr<media::flv::LivePacer> pacer_;
};

}  // namespace kivo
