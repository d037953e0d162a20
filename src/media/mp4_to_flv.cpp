/*
 * Turns an MP4 that arrives in pieces into FLV through a state machine that push drives. While
 * seeking, every byte is held and the top-level box headers are walked until a whole moov is in
 * hand. start then reads the samples and writes the FLV header, the metadata and the codec
 * sequence headers. While remuxing, each sample goes out in the order of samples_ once all its
 * bytes have arrived, and held bytes that no later sample needs are dropped. Every refusal comes
 * before remuxing begins and sends the held bytes, and all later ones, on unchanged.
 */
#include "media/mp4_to_flv.h"

#include <algorithm>
#include <limits>

#include "media/flv_metadata.h"
#include "media/flv_writer.h"
#include "media/mp4_boxes.h"

namespace kivo::media {
namespace {

using mp4::fourCc;

// FLV's codec ids, and the first bytes of their tags.
constexpr double avcCodecId = 7;
constexpr double aacCodecId = 10;
// The first byte of an AVC video tag holds the frame type in its high nibble (1 for key, 2 for
// inter) and codec id 7 in its low nibble.
constexpr char avcKeyFrame = 0x17;
constexpr char avcInterFrame = 0x27;
constexpr char aacAudio = static_cast<char>(0xaf);  // AAC is always flagged 44 kHz, 16-bit, stereo
// The AVC and AAC packet types: 0 carries the decoder configuration and 1 carries a coded sample.
constexpr char sequenceHeader = 0;
constexpr char codedData = 1;

// Whole mebibytes are named as such and anything else in bytes: 256 << 20 gives "256 MiB", 1000
// gives "1000 bytes".
std::string sizeText(std::size_t bytes) {
    return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                   : std::to_string(bytes) + " bytes";
}

// Duration always comes first, followed by the video fields and the audio fields only for the
// tracks the movie has.
std::string metadataOf(const mp4::Movie& movie) {
    std::vector<flv::MetaField> fields = {{"duration", movie.durationSeconds}};
    if (movie.video) {
        fields.push_back({"width", static_cast<double>(movie.video->width)});
        fields.push_back({"height", static_cast<double>(movie.video->height)});
        fields.push_back({"framerate", movie.video->framesPerSecond});
        fields.push_back({"videocodecid", avcCodecId});
    }
    if (movie.audio) {
        fields.push_back({"audiocodecid", aacCodecId});
        fields.push_back({"audiosamplerate", static_cast<double>(movie.audio->sampleRate)});
        fields.push_back({"stereo", movie.audio->channels > 1});
    }
    return flv::metadataBody(fields);
}

}  // namespace

bool looksLikeMp4(std::string_view first) {
    if (first.size() < 8) {
        return false;
    }
    // Only the box type is checked; the size field in bytes 0..4 is not.
    const std::string_view type = first.substr(4, 4);
    return type == "ftyp" || type == "moov" || type == "mdat";
}

Mp4ToFlv::Mp4ToFlv() : Mp4ToFlv(Limits{}) {}

Mp4ToFlv::Mp4ToFlv(Limits limits) : limits_(limits) {}

void Mp4ToFlv::push(std::string_view bytes, std::string& out) {
    switch (state_) {
        case State::passingThrough:
            out.append(bytes);
            return;
        case State::done:
            return;  // what follows the last sample
        case State::seekingMovie:
            hold(bytes);
            seekMovie(out);
            return;
        case State::remuxing:
            hold(bytes);
            emitReady(out);
            return;
    }
}

void Mp4ToFlv::finish(std::string& out) {
    // Only a file that is still seeking is sent on here; in the other states nothing more is
    // appended.
    if (state_ == State::seekingMovie) {
        refuse("the file ended before its moov", out);
    }
}

void Mp4ToFlv::hold(std::string_view bytes) {
    const std::uint64_t at = received_;
    received_ += bytes.size();
    // Bytes before the lowest sample still to send are not kept.
    if (heldBase_ > at) {
        bytes.remove_prefix(
            static_cast<std::size_t>(std::min<std::uint64_t>(heldBase_ - at, bytes.size())));
    }
    held_.append(bytes);
}

void Mp4ToFlv::seekMovie(std::string& out) {
    // While seeking, held_ is the file from its first byte.
    try {
        while (nextBox_ < held_.size()) {
            // nextBox_ persists across pushes, so each box header is read only once. A header that
            // cannot be read yet ends the walk until the next push brings more bytes.
            const auto header = mp4::readBoxHeader(std::string_view(held_).substr(nextBox_));
            if (!header) {
                break;
            }
            const std::string type = mp4::fourCcText(header->type);
            if (header->type == fourCc("moof")) {
                return refuse("a fragmented MP4 (its samples are in moof boxes)", out);
            }
            // A box without a size runs to the end of the file, so no moov can follow it.
            if (!header->size) {
                return refuse("the box " + type + " runs to the end of the file before any moov",
                              out);
            }
            if (header->type == fourCc("moov")) {
                if (*header->size > limits_.maxMovieBoxBytes) {
                    return refuse("a moov larger than " + sizeText(limits_.maxMovieBoxBytes), out);
                }
                // The moov must end within maxHeldBytes of the file's start: with the default 256
                // MiB, a 10 MiB moov at 250 MiB is refused. The min stops the subtraction from
                // wrapping when nextBox_ already lies past the limit.
                if (*header->size > limits_.maxHeldBytes -
                                        std::min<std::uint64_t>(nextBox_, limits_.maxHeldBytes)) {
                    return refuse("no moov in the first " + sizeText(limits_.maxHeldBytes), out);
                }
                if (held_.size() - nextBox_ < *header->size) {
                    break;  // until it has arrived whole
                }
                const std::string_view moov = std::string_view(held_).substr(
                    nextBox_ + header->headerBytes, *header->size - header->headerBytes);
                return start(mp4::readMovie(moov, limits_.maxSamples), out);
            }
            // Other boxes, mdat among them, are stepped over by their size, but their bytes stay
            // held because samples may lie in them.
            if (*header->size > std::numeric_limits<std::uint64_t>::max() - nextBox_) {
                return refuse("the box " + type + " is larger than any file", out);
            }
            nextBox_ += *header->size;
        }
    } catch (const mp4::Malformed& e) {
        return refuse(e.what(), out);
    }
    // start may already have changed the state, so this applies only to a walk that is still
    // waiting for its moov.
    if (state_ == State::seekingMovie &&
        (held_.size() > limits_.maxHeldBytes || nextBox_ >= limits_.maxHeldBytes)) {
        refuse("no moov in the first " + sizeText(limits_.maxHeldBytes), out);
    }
}

void Mp4ToFlv::start(mp4::Movie movie, std::string& out) {
    if (movie.samples.empty()) {
        return refuse("the movie has no samples", out);
    }
    samples_ = std::move(movie.samples);
    // lowestAhead_[i] is the lowest offset among sample i and the samples after it. The extra last
    // entry, set to the largest value, means that no samples are left and lets the loop run
    // without a special case.
    lowestAhead_.assign(samples_.size() + 1, std::numeric_limits<std::uint64_t>::max());
    for (std::size_t i = samples_.size(); i-- > 0;) {
        lowestAhead_[i] = std::min(lowestAhead_[i + 1], samples_[i].offset);
    }
    // What must be held while the samples go in time order: from the
    // lowest sample still to send to the end of the farthest one needed.
    std::uint64_t farthest = 0;
    std::uint64_t window = 0;
    // For two samples of 10 bytes at offsets 100 and then 50: lowestAhead_ is 50, 50. After sample
    // 0, farthest is 110 and window is 60, because bytes 50..110 must be held until sample 0 is
    // sent.
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        farthest = std::max(farthest, samples_[i].offset + samples_[i].size);
        window = std::max(window, farthest - std::min(farthest, lowestAhead_[i]));
    }
    // When every sample's bytes have already arrived they are held anyway, so the window matters
    // only if more bytes must still come.
    if (window > limits_.maxHeldBytes && farthest > received_) {
        return refuse("its samples lie so far from their order in time that more than " +
                          sizeText(limits_.maxHeldBytes) + " would be held",
                      out);
    }
    // Set before any tag is written, so no refusal can happen from here on and emitReady runs in
    // the remuxing state.
    state_ = State::remuxing;
    out.append(flv::fileHeader({movie.audio.has_value(), movie.video.has_value()}));
    flv::appendTag(out, flv::TagType::scriptData, 0, metadataOf(movie));
    if (movie.video) {
        // The frame byte, the packet type and a 24-bit composition time of 0, followed by the avcC
        // record.
        body_.assign({avcKeyFrame, sequenceHeader, 0, 0, 0});
        flv::appendTag(out, flv::TagType::video, 0, body_.append(movie.video->avcConfig));
    }
    if (movie.audio) {
        body_.assign({aacAudio, sequenceHeader});
        flv::appendTag(out, flv::TagType::audio, 0, body_.append(movie.audio->audioSpecificConfig));
    }
    // Samples whose bytes arrived before the moov, as when mdat precedes it, go out at once.
    emitReady(out);
}

void Mp4ToFlv::emitReady(std::string& out) {
    for (; next_ < samples_.size(); ++next_) {
        const mp4::Sample& sample = samples_[next_];
        // Samples go out strictly in order: the first sample still missing bytes holds back every
        // later one, even samples already held.
        if (sample.offset + sample.size > received_) {
            break;
        }
        appendSample(sample, out);
    }
    // Once every sample is sent, the held bytes are freed and push drops whatever comes after.
    if (next_ == samples_.size()) {
        state_ = State::done;
        held_ = std::string();
        return;
    }
    // Bytes below the lowest offset among the samples still to send are no longer needed.
    const std::uint64_t keepFrom = lowestAhead_[next_];
    const auto unneeded = static_cast<std::size_t>(
        std::min<std::uint64_t>(keepFrom - std::min(keepFrom, heldBase_), held_.size()));
    // Dropped in large steps, so that each byte is moved a few times at most.
    if (unneeded == held_.size()) {
        held_.clear();
        heldBase_ = keepFrom;
    } else if (unneeded > 0 && unneeded >= held_.size() / 2) {
        held_.erase(0, unneeded);
        heldBase_ += unneeded;
    }
}

void Mp4ToFlv::appendSample(const mp4::Sample& sample, std::string& out) {
    // The index is in range because heldBase_ never exceeds lowestAhead_[next_], which is at most
    // this sample's offset, and emitReady has checked the sample's end against received_.
    const std::string_view data = std::string_view(held_).substr(
        static_cast<std::size_t>(sample.offset - heldBase_), sample.size);
    if (sample.kind == mp4::TrackKind::video) {
        // The composition time goes out as a 24-bit big-endian field. A negative value keeps the
        // low bytes of its two's complement, so −40 ms is sent as ff ff d8.
        const auto composition = static_cast<std::uint32_t>(sample.compositionMs);
        body_.assign({sample.key ? avcKeyFrame : avcInterFrame, codedData,
                      static_cast<char>(composition >> 16 & 0xff),
                      static_cast<char>(composition >> 8 & 0xff),
                      static_cast<char>(composition & 0xff)});
        flv::appendTag(out, flv::TagType::video, sample.timeMs, body_.append(data));
    } else {
        body_.assign({aacAudio, codedData});
        flv::appendTag(out, flv::TagType::audio, sample.timeMs, body_.append(data));
    }
}

// Every call comes before remuxing begins, so held_ is still the file from its first byte. out
// receives it whole, and later pushes append raw bytes.
void Mp4ToFlv::refuse(std::string reason, std::string& out) {
    passThrough_ = std::move(reason);
    state_ = State::passingThrough;
    out.append(held_);
    held_ = std::string();
}

}  // namespace kivo::media
