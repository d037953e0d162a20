// How a site's answer body reaches the page: as it came, or made playable
// on its way. Each stage takes the bytes the one before it gave. An MP4 the
// movie streams is made FLV, which the emulated NetStream reads
// (media/mp4_to_flv.h). A live FLV stream (one of no announced length) has
// the sound the emulator cannot play repaired (media/flv_audio_repair.h),
// then is paced so that the emulated NetStream shows every frame with its
// sound in step (media/live_flv_pacer.h); the pacer comes last: it times
// what the page gets.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/flv_audio_repair.h"
#include "media/live_flv_pacer.h"
#include "media/mp4_to_flv.h"
#include "relay/page_server.h"

namespace kivo {

// Whether the page's request may be one of the movie's NetStream loads,
// whose MP4 answers are made FLV: a whole-file GET of the page's fetch()
// (see answer_body.cpp for why no closer rule exists).
bool isMovieStreamRequest(const PageRequestHead& head);

class AnswerBody {
  public:
    using Clock = media::flv::LivePacer::Clock;
    using Piece = media::flv::LivePacer::Piece;

    // For an answer of status whose length is known or not, whose body
    // begins with first, to a request that may be one of the movie's
    // NetStream loads (streamRequest: isMovieStreamRequest).
    AnswerBody(int status, std::optional<long long> length, std::string_view first,
               bool streamRequest = false);

    // The next bytes from the site, arrived at now: appends the pieces for
    // the page, each with when it may go.
    void push(std::string_view bytes, Clock::time_point now, std::vector<Piece>& out);

    // The answer's fields and length as the page gets them: for FLV made
    // from MP4, video/x-flv of a length known only at its end, without the
    // fields that describe the site's bytes (ranges, validators).
    void adaptFields(HeaderFields& fields, std::optional<long long>& length) const;

    // The site's answer has ended: appends what was held back for it.
    void finish(Clock::time_point now, std::vector<Piece>& out);

    bool paced() const { return pacer_ != nullptr; }
    // The page gets FLV made from the site's MP4: its type is video/x-flv,
    // its length unknown (decided before the answer's head goes out).
    bool remuxed() const { return remuxer_ != nullptr; }
    // Whether the body's sound is looked at (and repaired where needed).
    bool soundChecked() const { return audioRepair_ != nullptr; }

  private:
    std::unique_ptr<media::Mp4ToFlv> remuxer_;
    std::string remuxedBytes_;
    std::unique_ptr<media::flv::AudioRepair> audioRepair_;
    std::string repaired_;
    std::unique_ptr<media::flv::LivePacer> pacer_;
};

}  // namespace kivo
