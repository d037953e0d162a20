#include "media/flv_recording.h"

#include <algorithm>

namespace kivo::media::flv {
namespace {

constexpr auto audioType = static_cast<std::uint8_t>(TagType::audio);
constexpr auto videoType = static_cast<std::uint8_t>(TagType::video);
constexpr auto scriptType = static_cast<std::uint8_t>(TagType::scriptData);
constexpr std::uint8_t avcCodec = 7;
constexpr std::uint8_t aacFormat = 10;

std::uint8_t byteAt(std::string_view body, std::size_t at) {
    return at < body.size() ? static_cast<std::uint8_t>(body[at]) : 0xff;
}

// An AVC or AAC decoder configuration (packet type 0).
bool isVideoConfig(const Tag& tag) {
    return tag.type == videoType && (byteAt(tag.body, 0) & 0x0f) == avcCodec &&
           byteAt(tag.body, 1) == 0;
}
bool isAudioConfig(const Tag& tag) {
    return tag.type == audioType && byteAt(tag.body, 0) >> 4 == aacFormat &&
           byteAt(tag.body, 1) == 0;
}
bool isMetadata(const Tag& tag) {
    // AMF0: a string (2), of length 10, "onMetaData".
    constexpr std::string_view name("\x02\x00\x0aonMetaData", 13);
    return tag.type == scriptType && tag.body.starts_with(name);
}
// A picture a decoder can begin with: a key frame that is a frame (not an
// AVC configuration or end of sequence).
bool isStartingFrame(const Tag& tag) {
    if (!tag.keyFrame()) {
        return false;
    }
    return (byteAt(tag.body, 0) & 0x0f) != avcCodec || byteAt(tag.body, 1) == 1;
}

}  // namespace

void Recording::start() {
    if (state_ == State::idle) {
        state_ = State::waitingForKeyFrame;
        lastMs_ = 0;
    }
}

void Recording::stop() {
    state_ = State::idle;
}

void Recording::append(const Tag& tag, std::uint32_t timestampMs, std::string& out) const {
    std::string whole(tag.whole);
    setTimestamp(whole, timestampMs);
    whole[0] = static_cast<char>(tag.type);  // no filtering flags: the file is plain
    out.append(whole);
}

void Recording::begin(const Tag& first, std::string& out) {
    state_ = State::writing;
    startMs_ = first.timestampMs;
    out.append(header_);
    // What the stream said before, at the file's start.
    for (const std::string* kept : {&metadata_, &videoConfig_, &audioConfig_}) {
        if (!kept->empty()) {
            std::string whole = *kept;
            setTimestamp(whole, 0);
            out.append(whole);
        }
    }
}

void Recording::watch(const Tag& tag, std::string& out) {
    videoSeen_ = videoSeen_ || tag.type == videoType;
    const bool config = isVideoConfig(tag) || isAudioConfig(tag) || isMetadata(tag);
    if (isVideoConfig(tag)) {
        videoConfig_ = tag.whole;
    } else if (isAudioConfig(tag)) {
        audioConfig_ = tag.whole;
    } else if (isMetadata(tag)) {
        metadata_ = tag.whole;
    }
    if (state_ == State::waitingForKeyFrame) {
        // The header says whether pictures are to come.
        const bool videoToCome = header_.size() > 4 && (header_[4] & 0x01) != 0;
        const bool soundAlone = !videoSeen_ && !videoToCome && tag.type == audioType && !config;
        if (!isStartingFrame(tag) && !soundAlone) {
            return;
        }
        begin(tag, out);
        if (config) {
            return;
        }
    }
    if (state_ != State::writing) {
        return;
    }
    // Sound interleaved a few milliseconds before the first frame counts
    // from zero; a stream's time that steps back does too.
    const std::uint32_t sinceStart =
        static_cast<std::int32_t>(tag.timestampMs - startMs_) > 0 ? tag.timestampMs - startMs_ : 0;
    lastMs_ = std::max(lastMs_, sinceStart);
    append(tag, sinceStart, out);
}

}  // namespace kivo::media::flv
