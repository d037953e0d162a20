#include "support/looped_flv.h"

#include <cmath>
#include <optional>

#include "media/flv_reader.h"

namespace kivo::test {
namespace {

namespace flv = media::flv;

// Tags a decoder needs once: metadata, and the sequence headers of AVC
// (codec 7) and AAC (sound format 10), whose packet type byte is 0.
bool isSetUp(const flv::Tag& tag) {
    if (tag.type == static_cast<std::uint8_t>(flv::TagType::scriptData)) {
        return true;
    }
    if (tag.body.size() < 2 || tag.body[1] != 0) {
        return false;
    }
    const auto first = static_cast<unsigned char>(tag.body[0]);
    return (tag.type == static_cast<std::uint8_t>(flv::TagType::video) && (first & 0x0f) == 7) ||
           (tag.type == static_cast<std::uint8_t>(flv::TagType::audio) && (first >> 4) == 10);
}

}  // namespace

LoopedFlv::LoopedFlv(std::string_view bytes) {
    flv::Reader reader(bytes.size());
    reader.feed(bytes);
    std::optional<std::uint32_t> firstVideo;
    std::uint32_t lastVideo = 0;
    while (const auto tag = reader.next()) {
        const bool setUp = isSetUp(*tag);
        tags_.push_back({std::string(tag->whole), tag->timestampMs, setUp});
        if (tag->type == static_cast<std::uint8_t>(flv::TagType::video) && !setUp) {
            firstVideo = firstVideo.value_or(tag->timestampMs);
            lastVideo = tag->timestampMs;
            ++videoFrames_;
        }
    }
    header_ = reader.header();
    if (!reader.failure().empty() || header_.empty()) {
        failure_ = reader.failure().empty() ? "not an FLV file" : reader.failure();
    } else if (videoFrames_ < 2) {
        failure_ = "fewer than two video frames";
    } else {
        // The last frame lasts as long as the average one before it.
        loopMs_ = std::llround(static_cast<double>(lastVideo - *firstVideo) * videoFrames_ /
                               (videoFrames_ - 1));
    }
}

std::string LoopedFlv::Cursor::due(long long streamMs) {
    std::string out;
    if (!flv_->failure_.empty()) {
        return out;
    }
    if (!headerSent_) {
        out += flv_->header_;
        headerSent_ = true;
    }
    for (;;) {
        if (next_ == flv_->tags_.size()) {
            next_ = 0;
            ++pass_;
        }
        const Entry& entry = flv_->tags_[next_];
        const long long time = pass_ * flv_->loopMs_ + entry.time;
        // Tags the file holds past its length (sound running over) would
        // overlap the next pass.
        const bool skipped =
            (entry.setUp && pass_ > 0) || static_cast<long long>(entry.time) >= flv_->loopMs_;
        if (!skipped && time > streamMs) {
            return out;
        }
        if (!skipped) {
            std::string whole = entry.whole;
            media::flv::setTimestamp(whole, static_cast<std::uint32_t>(time));
            out += whole;
        }
        ++next_;
    }
}

}  // namespace kivo::test
