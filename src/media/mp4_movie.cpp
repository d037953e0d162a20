/*
 * Turns a moov body into a Movie. It reads the movie timescale, then walks each trak and keeps the
 * first video track and the first audio track that readSampleEntry returns as such. Their sample
 * tables become millisecond times, moved by each track's edit list, and are finally rebased at
 * zero and sorted together. Until that rebasing, times live in a parallel vector of signed
 * milliseconds, because an edit can place samples before zero; Sample::timeMs is filled only at
 * the end. FLV's limits (32-bit milliseconds, 24-bit composition offsets, tag size) are checked on
 * the way and raised as Malformed.
 */
#include "media/mp4_movie.h"

#include <algorithm>
#include <limits>
#include <variant>

#include "media/mp4_boxes.h"
#include "media/mp4_sample_entry.h"
#include "media/mp4_sample_table.h"

namespace kivo::media::mp4 {
namespace {

// FLV's timestamps are 32-bit milliseconds; composition offsets 24-bit signed.
constexpr std::int64_t maxTimeMs = std::numeric_limits<std::uint32_t>::max();
// 8388607, the largest positive value of a 24-bit signed field.
constexpr std::int64_t maxCompositionMs = (1 << 23) - 1;
// The largest sample an FLV tag carries after its 5 bytes of AVC header.
constexpr std::uint32_t maxSampleBytes = 0xffffff - 5;

// units / timescale seconds in milliseconds, rounded down; refused when far
// beyond what FLV can carry (so that nothing overflows on the way).
std::int64_t toMs(std::int64_t units, std::uint32_t timescale) {
    // Floor division, so negative times round down rather than toward zero: units -1 at timescale
    // 1000 gives whole -1 and rest 999, so -1000 + 999 = -1 ms.
    const std::int64_t scale = timescale;
    std::int64_t whole = units / scale;
    std::int64_t rest = units % scale;
    if (rest < 0) {
        --whole;
        rest += scale;
    }
    // Bounding whole keeps whole * 1000 inside int64; rest is below a 32-bit timescale, so rest *
    // 1000 cannot overflow either.
    if (whole > maxTimeMs || whole < -maxTimeMs) {
        throw Malformed("times beyond what FLV's 32-bit milliseconds reach");
    }
    return whole * 1000 + rest * 1000 / scale;
}

struct MediaHeader {
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;
};

MediaHeader readMediaHeader(std::string_view mdhd) {
    FieldReader fields(mdhd, "mdhd");
    const std::uint8_t version = fields.u8();
    // Version 1 stores 64-bit creation and change times (16 bytes), version 0 stores 32-bit ones
    // (8); 3 more bytes are the flags.
    fields.skip(3 + (version == 1 ? 16 : 8));  // flags, creation and change times
    MediaHeader header;
    header.timescale = fields.u32();
    header.duration = version == 1 ? fields.u64() : fields.u32();
    // A timescale of 0 would divide by zero in toMs.
    if (header.timescale == 0) {
        throw Malformed("mdhd's timescale is 0");
    }
    return header;
}

std::uint32_t readMovieTimescale(std::string_view moov) {
    FieldReader fields(requireChild(moov, fourCc("mvhd"), "moov"), "mvhd");
    const std::uint8_t version = fields.u8();
    fields.skip(3 + (version == 1 ? 16 : 8));
    const std::uint32_t timescale = fields.u32();
    if (timescale == 0) {
        throw Malformed("mvhd's timescale is 0");
    }
    return timescale;
}

// Where the track's edit list starts it: the time its first edit begins in
// the track (media units), and the empty edits before it (milliseconds).
struct EditStart {
    std::int64_t mediaTime = 0;
    std::int64_t delayMs = 0;
};

EditStart readEditStart(std::string_view trak, std::uint32_t movieTimescale) {
    EditStart start;
    const auto edts = findChild(trak, fourCc("edts"));
    const auto elst = edts ? findChild(*edts, fourCc("elst")) : std::nullopt;
    if (!elst) {
        return start;
    }
    FieldReader fields(*elst, "elst");
    const std::uint8_t version = fields.u8();
    fields.skip(3);
    const std::uint32_t entries = fields.u32();
    // Entries are 8 + 8 + 4 = 20 bytes in version 1 and 4 + 4 + 4 = 12 in version 0.
    fields.requireEntries(entries, version == 1 ? 20 : 12);
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::uint64_t duration = version == 1 ? fields.u64() : fields.u32();
        const std::int64_t mediaTime = version == 1 ? static_cast<std::int64_t>(fields.u64())
                                                    : static_cast<std::int32_t>(fields.u32());
        fields.skip(4);  // rate
        // Only the first edit that names a media time is used and later edits are ignored; the
        // empty edits before it add up as delay.
        if (mediaTime != -1) {
            if (mediaTime < 0 || mediaTime > maxTimeMs * 1000) {
                throw Malformed("an edit starts beyond what FLV's times reach");
            }
            start.mediaTime = mediaTime;
            break;
        }
        // Checked before the cast to int64, so a huge unsigned duration cannot turn negative.
        if (duration > static_cast<std::uint64_t>(maxTimeMs) * 1000) {
            throw Malformed("an empty edit lasts beyond what FLV's times reach");
        }
        start.delayMs += toMs(static_cast<std::int64_t>(duration), movieTimescale);
    }
    return start;
}

// Adds the track's samples to movie with times in milliseconds (those
// before the track's start may be negative until the movie is shifted).
void addSamples(Movie& movie, std::vector<std::int64_t>& times, TrackKind kind,
                const std::vector<TrackSample>& samples, std::uint32_t timescale, EditStart start) {
    for (const TrackSample& in : samples) {
        if (in.size > maxSampleBytes) {
            throw Malformed("a sample larger than an FLV tag carries");
        }
        // A decode time of 1024 with a media time of 1024 at timescale 44100 is 0 ms; with 500 ms
        // of empty edits it becomes 500.
        const std::int64_t decode = static_cast<std::int64_t>(in.decodeTime) - start.mediaTime;
        const std::int64_t decodeMs = toMs(decode, timescale) + start.delayMs;
        // Taken as the difference of two rounded times so that it agrees with decodeMs: at
        // timescale 30000, decode 1001 and offset 2002 give toMs(3003) = 100 minus 33 = 67 ms.
        const std::int64_t composition =
            toMs(decode + in.compositionOffset, timescale) + start.delayMs - decodeMs;
        if (composition > maxCompositionMs || composition < -maxCompositionMs) {
            throw Malformed("a composition offset beyond FLV's 24 bits");
        }
        // timeMs is left 0 until orderByTime; every audio sample is marked key.
        movie.samples.push_back({in.offset, in.size, 0, static_cast<std::int32_t>(composition),
                                 kind, kind == TrackKind::audio || in.key});
        // times is pushed in step with movie.samples, so index i of each vector refers to the same
        // sample.
        times.push_back(decodeMs);
    }
}

// The movie's times from 0 (an edit may start a track before it), then
// both tracks in order of time.
void orderByTime(Movie& movie, const std::vector<std::int64_t>& times) {
    // Only negative times cause a shift: an earliest time of -40 moves every sample 40 ms later,
    // while an earliest time of 0 or above moves nothing.
    const std::int64_t first = std::min<std::int64_t>(
        0, times.empty() ? 0 : *std::min_element(times.begin(), times.end()));
    for (std::size_t i = 0; i < times.size(); ++i) {
        const std::int64_t ms = times[i] - first;
        if (ms > maxTimeMs) {
            throw Malformed("times beyond what FLV's 32-bit milliseconds reach");
        }
        movie.samples[i].timeMs = static_cast<std::uint32_t>(ms);
    }
    // Samples with the same time keep their order in the file.
    std::sort(movie.samples.begin(), movie.samples.end(), [](const Sample& a, const Sample& b) {
        return a.timeMs != b.timeMs ? a.timeMs < b.timeMs : a.offset < b.offset;
    });
}

}  // namespace

Movie readMovie(std::string_view moov, std::size_t maxSamples) {
    // An mvex box in moov marks a fragmented movie.
    if (findChild(moov, fourCc("mvex"))) {
        throw Malformed("a fragmented MP4 (its samples are in moof boxes)");
    }
    const std::uint32_t movieTimescale = readMovieTimescale(moov);
    Movie movie;
    std::vector<std::int64_t> times;
    std::string others;
    ChildBoxes boxes(moov);
    while (const std::optional<Box> box = boxes.next()) {
        if (box->type != fourCc("trak")) {
            continue;
        }
        const std::string_view mdia = requireChild(box->body, fourCc("mdia"), "trak");
        const std::string_view stbl =
            requireChild(requireChild(mdia, fourCc("minf"), "mdia"), fourCc("stbl"), "minf");
        SampleEntry entry = readSampleEntry(requireChild(stbl, fourCc("stsd"), "stbl"));
        // The !movie.video and !movie.audio tests keep only the first track of each kind; later
        // ones are skipped.
        const bool video = std::holds_alternative<VideoTrack>(entry) && !movie.video;
        const bool audio = std::holds_alternative<AudioTrack>(entry) && !movie.audio;
        // Names of unsupported codecs are collected only for the error message thrown when no
        // usable track is found.
        if (const auto* other = std::get_if<OtherCodec>(&entry)) {
            others.append(others.empty() ? "" : ", ").append(other->name);
        }
        if (!video && !audio) {
            continue;
        }
        const MediaHeader header = readMediaHeader(requireChild(mdia, fourCc("mdhd"), "mdia"));
        const std::vector<TrackSample> samples =
            readSampleTable(stbl, maxSamples - movie.samples.size());
        addSamples(movie, times, video ? TrackKind::video : TrackKind::audio, samples,
                   header.timescale, readEditStart(box->body, movieTimescale));
        // duration counts units of the track's own timescale.
        const double seconds = static_cast<double>(header.duration) / header.timescale;
        movie.durationSeconds = std::max(movie.durationSeconds, seconds);
        if (video) {
            movie.video = std::get<VideoTrack>(std::move(entry));
            // Sample count over duration: 300 samples over 10 s give 30 frames per second; a zero
            // duration gives 0.
            movie.video->framesPerSecond =
                seconds > 0 ? static_cast<double>(samples.size()) / seconds : 0;
        } else {
            movie.audio = std::get<AudioTrack>(std::move(entry));
        }
    }
    if (!movie.video && !movie.audio) {
        throw Malformed("no H.264 video or AAC audio track" +
                        (others.empty() ? std::string() : " (tracks of " + others + ")"));
    }
    // orderByTime pairs times[i] with movie.samples[i], so it must run before anything reorders
    // the samples.
    orderByTime(movie, times);
    return movie;
}

}  // namespace kivo::media::mp4
