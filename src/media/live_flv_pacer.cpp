#include "media/live_flv_pacer.h"

#include <algorithm>

namespace kivo::media::flv {
namespace {

constexpr auto audioTag = static_cast<std::uint8_t>(TagType::audio);
// Sound tags come 20 to 130 ms apart; until two have been seen, one of them
// is taken to last this long.
constexpr long long firstSoundStepMs = 20;
// The emulator ticks with the page's frames: its clock may pass the end of
// the sound by this much before the sound is taken to have run dry.
constexpr long long tickSlackMs = 50;

}  // namespace

LivePacer::LivePacer() : LivePacer(Options{}) {}

LivePacer::LivePacer(Options options) : options_(options), reader_(options.maxTagBytes) {}

long long LivePacer::clockMs(Clock::time_point now) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - origin_).count();
}

void LivePacer::emit(std::string bytes, Clock::time_point notBefore, std::vector<Piece>& out) {
    // In order: nothing goes before what came first.
    lastRelease_ = std::max(lastRelease_, notBefore);
    if (!out.empty() && out.back().notBefore == lastRelease_) {
        out.back().bytes.append(bytes);
        return;
    }
    out.push_back({std::move(bytes), lastRelease_});
}

void LivePacer::push(std::string_view bytes, Clock::time_point now, std::vector<Piece>& out) {
    if (!passThrough_.empty()) {
        emit(std::string(bytes), now, out);
        return;
    }
    reader_.feed(bytes);
    if (!started_ && !reader_.header().empty()) {
        started_ = true;
        origin_ = now;
        lastRelease_ = now;
        emit(reader_.header(), now, out);
    }
    while (const std::optional<Tag> tag = reader_.next()) {
        pace(*tag, now, out);
    }
    if (!reader_.failure().empty()) {
        passThrough_ = reader_.failure();
        emit(reader_.takePending(), now, out);
    }
}

void LivePacer::pace(const Tag& tag, Clock::time_point now, std::vector<Piece>& out) {
    const long long lead = options_.lead.count();
    const long long clock = clockMs(now);
    if (!anyTag_) {
        anyTag_ = true;
        unwrappedMs_ = tag.timestampMs;
        offsetMs_ = lead - unwrappedMs_;
    } else {
        // Steps back (sound and picture interleave) and the 32-bit wrap alike.
        unwrappedMs_ += static_cast<std::int32_t>(tag.timestampMs - lastRaw_);
    }
    lastRaw_ = tag.timestampMs;
    // Never later than lead ahead of the emulator's clock: a late tag moves
    // the whole stream on with it.
    long long paced = unwrappedMs_ + offsetMs_;
    if (paced < clock + lead) {
        paced = clock + lead;
        offsetMs_ = paced - unwrappedMs_;
    }
    std::string whole(tag.whole);
    setTimestamp(whole, static_cast<std::uint32_t>(std::max(paced, 0LL)));

    Clock::time_point notBefore = now;
    if (tag.type == audioTag) {
        const bool dry = !soundStarted_ || clock > soundEndMs_ + tickSlackMs;
        if (dry) {
            const long long hold = std::clamp(paced - clock, 0LL, lead);
            notBefore = now + std::chrono::milliseconds(hold);
        }
        if (soundStarted_ && paced > lastSoundMs_) {
            soundStepMs_ = paced - lastSoundMs_;
        }
        soundStarted_ = true;
        lastSoundMs_ = paced;
        soundEndMs_ = paced + (soundStepMs_ > 0 ? soundStepMs_ : firstSoundStepMs);
    }
    emit(std::move(whole), notBefore, out);
}

}  // namespace kivo::media::flv
