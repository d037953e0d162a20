#include "media/mp4_sample_entry.h"

#include <optional>

#include "media/mp4_boxes.h"

namespace kivo::media::mp4 {
namespace {

// Decoder configurations are a few bytes to a few KiB; each goes whole into
// one FLV tag, whose body is below 16 MiB.
constexpr std::size_t maxConfigBytes = 64 * 1024;

// MPEG-4 audio, and MPEG-2 AAC Main, LC and SSR (esds object types).
bool isAacObjectType(std::uint8_t type) {
    return type == 0x40 || (type >= 0x66 && type <= 0x68);
}

VideoTrack readAvc(std::string_view entry) {
    FieldReader fields(entry, "the H.264 sample description");
    fields.skip(24);  // reserved, data reference, pre-defined
    VideoTrack video;
    video.width = fields.u16();
    video.height = fields.u16();
    fields.skip(50);  // resolution, frame count, compressor name, depth
    const std::string_view avcC = requireChild(fields.rest(), fourCc("avcC"), "avc1");
    // Version 1, profile, compatibility, level, NAL length size, and the
    // count of sequence parameter sets at least.
    if (avcC.size() < 6 || avcC[0] != 1) {
        throw Malformed("avcC is not an AVC decoder configuration of version 1");
    }
    if (avcC.size() > maxConfigBytes) {
        throw Malformed("an avcC of more than 64 KiB");
    }
    video.avcConfig = std::string(avcC);
    return video;
}

// One descriptor of esds: tag, a size of 1 to 4 bytes of 7 bits, its body.
std::pair<std::uint8_t, std::string_view> readDescriptor(FieldReader& fields) {
    const std::uint8_t tag = fields.u8();
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t b = fields.u8();
        size = size << 7 | (b & 0x7f);
        if ((b & 0x80) == 0) {
            break;
        }
    }
    return {tag, fields.bytes(size)};
}

std::optional<std::string_view> findDescriptor(std::string_view bytes, std::uint8_t wanted) {
    FieldReader fields(bytes, "esds");
    while (fields.left() > 0) {
        const auto [tag, body] = readDescriptor(fields);
        if (tag == wanted) {
            return body;
        }
    }
    return std::nullopt;
}

// The object type and the AudioSpecificConfig of an esds body.
std::pair<std::uint8_t, std::string_view> readEsds(std::string_view esds) {
    FieldReader box(esds, "esds");
    box.skip(4);  // version and flags
    const auto es = findDescriptor(box.rest(), 0x03);
    if (!es) {
        throw Malformed("esds has no elementary stream descriptor");
    }
    FieldReader fields(*es, "esds");
    fields.skip(2);  // stream id
    const std::uint8_t flags = fields.u8();
    fields.skip(flags & 0x80 ? 2 : 0);  // the stream it depends on
    if (flags & 0x40) {
        fields.skip(fields.u8());  // an address
    }
    fields.skip(flags & 0x20 ? 2 : 0);  // the OCR stream
    const auto config = findDescriptor(fields.rest(), 0x04);
    if (!config) {
        throw Malformed("esds has no decoder configuration");
    }
    FieldReader decoder(*config, "esds");
    const std::uint8_t objectType = decoder.u8();
    decoder.skip(12);  // stream type, buffer size, bit rates
    const auto specific = findDescriptor(decoder.rest(), 0x05);
    return {objectType, specific.value_or(std::string_view())};
}

SampleEntry readMp4a(std::string_view entry) {
    FieldReader fields(entry, "the mp4a sample description");
    fields.skip(8);  // reserved, data reference
    const std::uint16_t version = fields.u16();
    fields.skip(6);  // revision, vendor
    AudioTrack audio;
    audio.channels = fields.u16();
    fields.skip(6);  // sample size, pre-defined, reserved
    audio.sampleRate = static_cast<int>(fields.u32() >> 16);
    // QuickTime's sound descriptions of version 1 and 2 carry more fields.
    fields.skip(version == 1 ? 16 : version == 2 ? 36 : 0);
    std::optional<std::string_view> esds = findChild(fields.rest(), fourCc("esds"));
    if (!esds) {
        if (const auto wave = findChild(fields.rest(), fourCc("wave"))) {
            esds = findChild(*wave, fourCc("esds"));
        }
    }
    if (!esds) {
        throw Malformed("mp4a has no esds");
    }
    const auto [objectType, specific] = readEsds(*esds);
    if (!isAacObjectType(objectType)) {
        return OtherCodec{"mp4a (object type " + std::to_string(objectType) + ")"};
    }
    if (specific.size() < 2) {
        throw Malformed("the AAC track has no AudioSpecificConfig");
    }
    if (specific.size() > maxConfigBytes) {
        throw Malformed("an AudioSpecificConfig of more than 64 KiB");
    }
    audio.audioSpecificConfig = std::string(specific);
    return audio;
}

}  // namespace

SampleEntry readSampleEntry(std::string_view stsd) {
    FieldReader fields(stsd, "stsd");
    fields.skip(4);  // version and flags
    const std::uint32_t count = fields.u32();
    const std::optional<Box> entry = ChildBoxes(fields.rest()).next();
    if (count == 0 || !entry) {
        throw Malformed("stsd describes no samples");
    }
    // Samples of a track may name any of its descriptions: only a track of
    // one is read.
    if (count > 1) {
        return OtherCodec{std::to_string(count) + " sample descriptions"};
    }
    if (entry->type == fourCc("avc1") || entry->type == fourCc("avc3")) {
        return readAvc(entry->body);
    }
    if (entry->type == fourCc("mp4a")) {
        return readMp4a(entry->body);
    }
    return OtherCodec{fourCcText(entry->type)};
}

}  // namespace kivo::media::mp4
