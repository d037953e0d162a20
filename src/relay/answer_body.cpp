#include "relay/answer_body.h"

#include <algorithm>
#include <array>

#include "text/ascii.h"

namespace kivo {
namespace {

// A live stream has no length: it ends when the site ends it.
bool isLiveFlv(int status, std::optional<long long> length, std::string_view first) {
    return status == 200 && !length && first.starts_with(std::string_view("FLV\x01", 4));
}

// The site's fields that describe its MP4's bytes, not the FLV made of them.
constexpr std::array<std::string_view, 5> mp4OnlyFields = {
    "Content-Type", "Content-Range", "Accept-Ranges", "ETag", "Last-Modified"};

}  // namespace

bool isMovieStreamRequest(const PageRequestHead& head) {
    // The emulator loads everything a movie asks for (its NetStream's
    // files, URLLoader and loadVariables data, the movie itself) through
    // the page's fetch(): a whole-file GET whose destination is "empty",
    // with no field that tells one kind of load from another. The web
    // engine's own video element (the emulator's fallback player) asks
    // with destination "video" and a Range, and a navigation or an embed
    // with their own destinations: none of them get FLV. What remains is
    // the emulator's loads, where an MP4 is almost always a stream; a
    // movie that reads one as data gets FLV, which NetStream.appendBytes
    // takes and MP4 it did not.
    return head.method == "GET" && !head.field("Range") &&
           head.field("Sec-Fetch-Dest").value_or("") == "empty";
}

AnswerBody::AnswerBody(int status, std::optional<long long> length, std::string_view first,
                       bool streamRequest) {
    if (streamRequest && status == 200 && media::looksLikeMp4(first)) {
        remuxer_ = std::make_unique<media::Mp4ToFlv>();
    } else if (isLiveFlv(status, length, first)) {
        // Repairing changes the body's length: an FLV whose length the
        // page was told goes on as it came.
        audioRepair_ = std::make_unique<media::flv::AudioRepair>();
        pacer_ = std::make_unique<media::flv::LivePacer>();
    }
}

void AnswerBody::push(std::string_view bytes, Clock::time_point now, std::vector<Piece>& out) {
    if (remuxer_) {
        remuxedBytes_.clear();
        remuxer_->push(bytes, remuxedBytes_);
        bytes = remuxedBytes_;
    }
    if (audioRepair_) {
        repaired_.clear();
        audioRepair_->push(bytes, repaired_);
        bytes = repaired_;
    }
    if (pacer_) {
        pacer_->push(bytes, now, out);
    } else if (!bytes.empty()) {
        out.push_back({std::string(bytes), now});
    }
}

void AnswerBody::adaptFields(HeaderFields& fields, std::optional<long long>& length) const {
    if (!remuxer_) {
        return;
    }
    std::erase_if(fields, [](const auto& field) {
        return std::any_of(mp4OnlyFields.begin(), mp4OnlyFields.end(), [&](std::string_view name) {
            return equalsIgnoringAsciiCase(field.first, name);
        });
    });
    fields.emplace_back("Content-Type", "video/x-flv");
    length.reset();
}

void AnswerBody::finish(Clock::time_point now, std::vector<Piece>& out) {
    if (remuxer_) {
        remuxedBytes_.clear();
        remuxer_->finish(remuxedBytes_);
        if (!remuxedBytes_.empty()) {
            out.push_back({std::move(remuxedBytes_), now});
        }
    }
}

}  // namespace kivo
