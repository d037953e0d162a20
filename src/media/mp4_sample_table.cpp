/*
 * Builds the samples of one track from the boxes of its sample table, with each step filling one
 * field of every TrackSample. readSizes runs first and fixes the sample count. The time,
 * composition and key-frame readers then fill exactly that many samples. placeInChunks runs last
 * because it lays each chunk's samples end to end using their sizes. Each box's count is checked
 * against the box's bytes through requireEntries before its loop reads entries, and boxes that
 * disagree on the count throw Malformed.
 */
#include "media/mp4_sample_table.h"

#include <algorithm>
#include <limits>
#include <string>

#include "media/mp4_boxes.h"

namespace kivo::media::mp4 {
namespace {

// Runs before any vector is sized, so a claimed count of 2^32 − 1 is refused without reserving
// memory for it.
void checkCount(std::uint64_t count, std::size_t maxSamples) {
    if (count > maxSamples) {
        throw Malformed("a track of " + std::to_string(count) + " samples (at most " +
                        std::to_string(maxSamples) + " are read)");
    }
}

// The full box's version; its flags are not needed here.
std::uint8_t skipVersionAndFlags(FieldReader& fields) {
    const std::uint8_t version = fields.u8();
    fields.skip(3);
    return version;
}

// stsz is preferred, and stz2 is read only when no stsz is present. With a nonzero fixed size
// every sample takes it and the box lists no entries, so only a fixed size of 0 needs count
// entries of 4 bytes.
void readSizes(std::string_view stbl, std::size_t maxSamples, std::vector<TrackSample>& samples) {
    if (const auto stsz = findChild(stbl, fourCc("stsz"))) {
        FieldReader fields(*stsz, "stsz");
        skipVersionAndFlags(fields);
        const std::uint32_t fixed = fields.u32();
        const std::uint32_t count = fields.u32();
        checkCount(count, maxSamples);
        if (fixed == 0) {
            fields.requireEntries(count, 4);
        }
        samples.resize(count);
        for (TrackSample& sample : samples) {
            sample.size = fixed != 0 ? fixed : fields.u32();
        }
        return;
    }
    // Compact sizes: 4, 8 or 16 bits each.
    FieldReader fields(requireChild(stbl, fourCc("stz2"), "the sample table (nor stsz)"), "stz2");
    skipVersionAndFlags(fields);
    // The three bytes between the flags and the field size are not used.
    fields.skip(3);
    const std::uint8_t bits = fields.u8();
    const std::uint32_t count = fields.u32();
    if (bits != 4 && bits != 8 && bits != 16) {
        throw Malformed("stz2 with sizes of " + std::to_string(bits) + " bits");
    }
    checkCount(count, maxSamples);
    // The bytes the packed sizes take, rounded up: 3 samples of 4 bits need (12 + 7) / 8 = 2
    // bytes.
    fields.requireEntries((std::uint64_t{count} * bits + 7) / 8, 1);
    samples.resize(count);
    std::uint8_t pair = 0;  // two 4-bit sizes, the first in the high bits
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (bits == 4) {
            // An even index reads a new byte and takes its high nibble; the odd index after it
            // takes that byte's low nibble, so sample 2 starts the second byte.
            pair = i % 2 == 0 ? fields.u8() : pair;
            samples[i].size = i % 2 == 0 ? pair >> 4 : pair & 0x0f;
        } else {
            samples[i].size = bits == 8 ? fields.u8() : fields.u16();
        }
    }
}

// Each entry gives a count of samples and the delta added after each one: entries (3, 512), (2,
// 1024) give decode times 0, 512, 1024, 1536 and 2560. The entries must cover exactly the samples
// readSizes made, neither more nor fewer.
void readDecodeTimes(std::string_view stbl, std::vector<TrackSample>& samples) {
    FieldReader fields(requireChild(stbl, fourCc("stts"), "the sample table"), "stts");
    skipVersionAndFlags(fields);
    const std::uint32_t entries = fields.u32();
    fields.requireEntries(entries, 8);
    std::uint64_t time = 0;  // at most 2^32 samples of 2^32 each: no overflow
    std::size_t next = 0;
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::uint32_t count = fields.u32();
        const std::uint32_t delta = fields.u32();
        // next never passes samples.size(), so this subtraction cannot wrap.
        if (count > samples.size() - next) {
            throw Malformed("stts times more samples than the sizes table holds");
        }
        for (std::uint32_t k = 0; k < count; ++k) {
            samples[next++].decodeTime = time;
            time += delta;
        }
    }
    if (next != samples.size()) {
        throw Malformed("stts times fewer samples than the sizes table holds");
    }
}

// Optional: without ctts every sample is shown when it is decoded. Offsets
// are read as signed whatever the version, as writers put negative ones in
// version 0 too.
void readCompositionOffsets(std::string_view stbl, std::vector<TrackSample>& samples) {
    const auto ctts = findChild(stbl, fourCc("ctts"));
    if (!ctts) {
        return;
    }
    FieldReader fields(*ctts, "ctts");
    skipVersionAndFlags(fields);
    const std::uint32_t entries = fields.u32();
    fields.requireEntries(entries, 8);
    std::size_t next = 0;
    // Entries past the last sample are ignored, and samples that no entry reaches keep an offset
    // of 0.
    for (std::uint32_t e = 0; e < entries && next < samples.size(); ++e) {
        const std::uint32_t count = fields.u32();
        const auto offset = static_cast<std::int32_t>(fields.u32());
        // Clamped so that a count larger than the samples left stops at the last sample.
        const std::size_t end = next + std::min<std::size_t>(count, samples.size() - next);
        for (; next < end; ++next) {
            samples[next].compositionOffset = offset;
        }
    }
}

// Optional: without stss every sample is a key frame.
void readKeyFrames(std::string_view stbl, std::vector<TrackSample>& samples) {
    const auto stss = findChild(stbl, fourCc("stss"));
    if (!stss) {
        return;
    }
    FieldReader fields(*stss, "stss");
    skipVersionAndFlags(fields);
    const std::uint32_t entries = fields.u32();
    fields.requireEntries(entries, 4);
    // With stss present only the listed samples are key frames, so every sample starts as not key.
    for (TrackSample& sample : samples) {
        sample.key = false;
    }
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::uint32_t number = fields.u32();  // from 1
        // A number of 0 or one past the last sample is skipped rather than refused, and a number
        // listed twice only marks its sample again.
        if (number >= 1 && number <= samples.size()) {
            samples[number - 1].key = true;
        }
    }
}

// stco's 32-bit offsets are preferred and co64's 64-bit ones are used only without stco; with
// neither box, requireChild throws.
std::vector<std::uint64_t> readChunkOffsets(std::string_view stbl) {
    const auto stco = findChild(stbl, fourCc("stco"));
    const bool wide = !stco;
    FieldReader fields(
        wide ? requireChild(stbl, fourCc("co64"), "the sample table (nor stco)") : *stco,
        wide ? "co64" : "stco");
    skipVersionAndFlags(fields);
    const std::uint32_t count = fields.u32();
    fields.requireEntries(count, wide ? 8 : 4);
    std::vector<std::uint64_t> offsets(count);
    for (std::uint64_t& offset : offsets) {
        offset = wide ? fields.u64() : fields.u32();
    }
    return offsets;
}

struct ChunkRun {
    std::uint32_t firstChunk = 0;  // from 1
    std::uint32_t samplesPerChunk = 0;
};

// Entries must start at chunk 1 and rise strictly: (1, 2), (3, 1) is accepted, while (1, 2), (1,
// 4) or a first entry of chunk 2 throws.
std::vector<ChunkRun> readChunkRuns(std::string_view stbl) {
    FieldReader fields(requireChild(stbl, fourCc("stsc"), "the sample table"), "stsc");
    skipVersionAndFlags(fields);
    const std::uint32_t entries = fields.u32();
    fields.requireEntries(entries, 12);
    std::vector<ChunkRun> runs(entries);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        runs[i].firstChunk = fields.u32();
        runs[i].samplesPerChunk = fields.u32();
        fields.skip(4);  // the sample description: the track has one
        if (runs[i].firstChunk <= (i == 0 ? 0 : runs[i - 1].firstChunk) ||
            (i == 0 && runs[i].firstChunk != 1)) {
            throw Malformed("stsc's chunks do not start at 1 and rise");
        }
    }
    return runs;
}

// Run r covers the chunks from its firstChunk up to one before the next run's, and the last run
// reaches the final chunk. Each chunk's samples are placed end to end from the chunk's offset.
// With runs (1, 2), (3, 1) and four chunks, samples 0–1 go in chunk 1, 2–3 in chunk 2, 4 in chunk
// 3 and 5 in chunk 4. Chunks left over after the last sample are ignored, but samples left over
// after the last chunk throw.
void placeInChunks(std::string_view stbl, std::vector<TrackSample>& samples) {
    const std::vector<std::uint64_t> chunks = readChunkOffsets(stbl);
    const std::vector<ChunkRun> runs = readChunkRuns(stbl);
    std::size_t next = 0;
    // Each chunk is visited once however the runs are drawn up.
    for (std::size_t r = 0; r < runs.size() && next < samples.size(); ++r) {
        const std::uint64_t endChunk =
            r + 1 < runs.size() ? runs[r + 1].firstChunk - 1 : chunks.size();
        for (std::uint64_t c = runs[r].firstChunk;
             c <= std::min<std::uint64_t>(endChunk, chunks.size()) && next < samples.size(); ++c) {
            std::uint64_t offset = chunks[c - 1];
            for (std::uint32_t k = 0; k < runs[r].samplesPerChunk && next < samples.size(); ++k) {
                TrackSample& sample = samples[next++];
                // Checked before the addition so that offset + size cannot wrap around.
                if (offset > std::numeric_limits<std::uint64_t>::max() - sample.size) {
                    throw Malformed("a sample lies past the end of any file");
                }
                sample.offset = offset;
                offset += sample.size;
            }
        }
    }
    if (next != samples.size()) {
        throw Malformed("the chunks hold fewer samples than the sizes table");
    }
}

}  // namespace

// The order is fixed: readSizes sizes the vector that the others index, and placeInChunks needs
// every size.
std::vector<TrackSample> readSampleTable(std::string_view stbl, std::size_t maxSamples) {
    std::vector<TrackSample> samples;
    readSizes(stbl, maxSamples, samples);
    readDecodeTimes(stbl, samples);
    readCompositionOffsets(stbl, samples);
    readKeyFrames(stbl, samples);
    placeInChunks(stbl, samples);
    return samples;
}

}  // namespace kivo::media::mp4
