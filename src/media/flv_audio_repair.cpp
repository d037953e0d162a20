/*
 * Passes an FLV stream through while rewriting its sound. push feeds bytes to the Reader, forwards
 * the file header once, and routes each whole tag by mode: tags that are not audio are copied, and
 * audio tags go to judge until one decides the mode, then to repair. In repair mode each audio tag
 * is decoded by a SoundTranscoder opened for its flags, and the result is handed on as a PCM tag
 * with the original timestamp. AAC sequence headers only store the configuration and reset the
 * transcoder. passOn is the only way into asItCame: it frees the transcoder and flushes the
 * reader's unread bytes, and from then on push copies its input unread.
 */
#include "media/flv_audio_repair.h"

#include <algorithm>

#include "media/flv_writer.h"
#include "media/sound_transcoder.h"

namespace kivo::media::flv {
namespace {

constexpr auto audioTag = static_cast<std::uint8_t>(TagType::audio);
// 16-bit little-endian PCM (3) at 44 kHz (3), 16 bits; the low bit is stereo.
constexpr std::uint8_t pcmFlags44k = 3 << 4 | 3 << 2 | 2;

}  // namespace

// A missing configuration (nullopt) makes AAC count as not played, so it is repaired or dropped.
bool emulatorPlays(const SoundFlags& flags, const std::optional<AacConfig>& aac) {
    switch (flags.format) {
        case SoundFormat::pcmPlatformEndian:
        case SoundFormat::pcmLittleEndian:
        case SoundFormat::adpcm:
        case SoundFormat::mp3:
        case SoundFormat::nellymoser:
            return true;
        case SoundFormat::aac:
            // Its decoder knows plain AAC (LC) in one or two channels, at
            // any rate; not the extensions (SBR, PS) that other profiles add.
            return aac && aac->objectType == 2 && (aac->channels == 1 || aac->channels == 2);
        default:
            // Speex and Nellymoser at 8 or 16 kHz play silent; G.711 and the
            // 8 kHz MP3 of its own format are not known to it for sure.
            return false;
    }
}

AudioRepair::AudioRepair() : AudioRepair(Options{}) {}

// The reader is built with maxTagBytes (8 MiB by default), so a larger tag stops the reader and
// push turns that into pass-through.
AudioRepair::AudioRepair(Options options) : options_(options), reader_(options.maxTagBytes) {}

AudioRepair::~AudioRepair() = default;

void AudioRepair::push(std::string_view bytes, std::string& out) {
    // Once passed on, later bytes follow what passOn flushed, so the output keeps the stream's
    // byte order.
    if (mode_ == Mode::asItCame) {
        out.append(bytes);
        return;
    }
    reader_.feed(bytes);
    // The header goes out only once the reader has it whole and valid, and only once; before that
    // nothing is output.
    if (!headerSent_ && !reader_.header().empty()) {
        headerSent_ = true;
        out.append(reader_.header());
    }
    // The mode is checked each round because judge or repair may call passOn; the tags still
    // buffered then leave through takePending, not next.
    while (mode_ != Mode::asItCame) {
        const std::optional<Tag> tag = reader_.next();
        if (!tag) {
            break;
        }
        if (tag->type != audioTag) {
            out.append(tag->whole);
        } else if (mode_ == Mode::judging) {
            judge(*tag, out);
        } else {
            repair(*tag, out);
        }
    }
    // If the signature fails on the first bytes, nothing has been output yet, so the whole stream
    // passes unchanged.
    if (mode_ != Mode::asItCame && !reader_.failure().empty()) {
        passOn(reader_.failure(), out);
    }
}

void AudioRepair::passOn(std::string why, std::string& out) {
    mode_ = Mode::asItCame;
    passThrough_ = std::move(why);
    transcoder_.reset();
    out.append(reader_.takePending());
}

// Tags without sound flags, and AAC frames before a sequence header, go out unchanged while the
// mode stays judging, so the decision waits for a tag that can make it.
void AudioRepair::judge(const Tag& tag, std::string& out) {
    const std::optional<SoundFlags> flags = soundFlagsOf(tag.body);
    if (!flags) {
        out.append(tag.whole);  // no sound in it: nothing to judge by
        return;
    }
    std::optional<AacConfig> aac;
    if (flags->format == SoundFormat::aac) {
        const std::optional<AacPacket> packet = aacPacketOf(tag.body);
        if (!packet || !packet->sequenceHeader) {
            // Frames before their configuration play for nobody.
            out.append(tag.whole);
            return;
        }
        aac = aacConfigOf(packet->data);
        if (!aac) {
            passOn("an AAC configuration that cannot be read", out);
            return;
        }
    }
    if (emulatorPlays(*flags, aac)) {
        out.append(tag.whole);
        passOn("the emulator plays the sound as it is", out);
        return;
    }
    mode_ = Mode::repairing;
    // For AAC a mono configuration gives 1 channel, and any other count gives 2 (for example 6, or
    // 0 for channels given in-stream); other formats keep the channel bit of the flags.
    outputChannels_ = aac ? (aac->channels == 1 ? 1 : 2) : flags->channels;
    // For AAC the judged tag is the sequence header, so repair stores its configuration and
    // outputs nothing for it.
    repair(tag, out);
}

// failures_ counts drops since the last tag that decoded, while dropped_ counts all drops.
void AudioRepair::drop(std::string why) {
    ++dropped_;
    ++failures_;
    lastDrop_ = std::move(why);
}

// The configuration is passed only for AAC. transcoderFlags_ is kept so that repair reopens the
// transcoder when a later tag's flags differ.
bool AudioRepair::openTranscoder(const SoundFlags& flags) {
    transcoder_.reset();
    transcoderFlags_.reset();
    std::string why;
    const std::string_view config =
        flags.format == SoundFormat::aac ? std::string_view(aacConfig_) : std::string_view();
    transcoder_ = SoundTranscoder::open(flags, config, {outputRate, outputChannels_}, why);
    if (!transcoder_) {
        drop(std::move(why));
        return false;
    }
    transcoderFlags_ = flags;
    return true;
}

void AudioRepair::repair(const Tag& tag, std::string& out) {
    // After maxFailures drops in a row (50 by default), this tag goes out unchanged and everything
    // after it passes as it came; tags already dropped stay lost.
    if (failures_ >= options_.maxFailures) {
        out.append(tag.whole);
        passOn("the sound stopped decoding: " + lastDrop_, out);
        return;
    }
    const std::optional<SoundFlags> flags = soundFlagsOf(tag.body);
    if (!flags) {
        drop("an empty audio tag");
        return;
    }
    if (tag.body.size() > options_.maxAudioTagBytes) {
        drop("an audio tag of " + std::to_string(tag.body.size()) + " bytes");
        return;
    }
    // Skips the flags byte; for AAC, aacPacketOf also skips the packet type byte.
    std::string_view data = tag.body.substr(1);
    if (flags->format == SoundFormat::aac) {
        const std::optional<AacPacket> packet = aacPacketOf(tag.body);
        if (!packet) {
            drop("an AAC tag without its packet type");
            return;
        }
        if (packet->sequenceHeader) {
            // A new configuration: the decoder is made again for it.
            aacConfig_.assign(packet->data.substr(0, 64));
            // Resetting makes the next AAC frame open a decoder with the new configuration.
            transcoder_.reset();
            transcoderFlags_.reset();
            return;
        }
        data = packet->data;
    }
    // A change of format, rate, size or channel bit in mid-stream opens a new transcoder; if
    // opening fails, the tag is dropped.
    if ((!transcoder_ || transcoderFlags_ != flags) && !openTranscoder(*flags)) {
        return;
    }
    // Two bytes per 16-bit sample per channel. The cap is one second (44000 × 4 = 176000 bytes in
    // stereo) or 1024 bytes per body byte when that is smaller: a 100-byte tag gives 102400.
    const std::size_t frameBytes = static_cast<std::size_t>(outputChannels_) * 2;
    const std::size_t maxPcm =
        std::min<std::size_t>(static_cast<std::size_t>(outputRate) * frameBytes,
                              tag.body.size() * options_.maxPcmPerByte);
    // pcm_ starts with the FLV flags byte: 3<<4 | 3<<2 | 2 is 0x30 | 0x0C | 0x02 = 0x3E for mono,
    // and the stereo bit makes 0x3F.
    pcm_.assign(1, static_cast<char>(pcmFlags44k | (outputChannels_ == 2 ? 1 : 0)));
    std::string why;
    if (!transcoder_->transcode(data, pcm_, maxPcm + 1, why)) {
        drop(std::move(why));
        return;
    }
    // A tag that decodes ends the run of failures.
    failures_ = 0;
    // A size of 1 means only the flags byte: no sound came out, so no tag is written.
    if (pcm_.size() > 1) {
        appendTag(out, TagType::audio, tag.timestampMs, pcm_);
    }
}

}  // namespace kivo::media::flv
