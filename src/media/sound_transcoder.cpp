/*
 * Decodes FLV sound packets with libavcodec and converts each decoded frame with libswresample to
 * interleaved signed 16-bit PCM at the caller's rate and channel count. open picks a decoder from
 * the sound flags, gives it the stream's rate, channels and optional config bytes, and wraps the
 * libav objects in a Codec. transcode sends one packet, drainFrames pulls frames from the decoder,
 * and convert resamples each frame and appends it to the caller's buffer up to a byte cap. The
 * resampler is made on the first frame and made again whenever a frame's rate, sample format or
 * channel layout changes.
 */
#include "media/sound_transcoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace kivo::media {
namespace {

// One packet gives a handful of frames; more is a decoder gone wrong.
constexpr int maxFramesPerPacket = 64;

// av_strerror writes into the zeroed buffer, so the returned text is always terminated even if the
// code is unknown.
std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct DecoderChoice {
    AVCodecID id = AV_CODEC_ID_NONE;
    const char* preferred = nullptr;  // a decoder to take first, by name
};

// Both PCM formats map to little-endian codecs, and 8-bit PCM is read as unsigned; any other
// format gives AV_CODEC_ID_NONE with no name, so open reports no decoder.
DecoderChoice decoderFor(const flv::SoundFlags& flags) {
    using flv::SoundFormat;
    switch (flags.format) {
        case SoundFormat::pcmPlatformEndian:
        case SoundFormat::pcmLittleEndian:
            return {flags.sixteenBit ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_PCM_U8};
        case SoundFormat::adpcm:
            return {AV_CODEC_ID_ADPCM_SWF};
        case SoundFormat::mp3:
        case SoundFormat::mp38kHz:
            return {AV_CODEC_ID_MP3};
        case SoundFormat::nellymoser16kHz:
        case SoundFormat::nellymoser8kHz:
        case SoundFormat::nellymoser:
            return {AV_CODEC_ID_NELLYMOSER};
        case SoundFormat::g711ALaw:
            return {AV_CODEC_ID_PCM_ALAW};
        case SoundFormat::g711MuLaw:
            return {AV_CODEC_ID_PCM_MULAW};
        case SoundFormat::aac:
            return {AV_CODEC_ID_AAC};
        case SoundFormat::speex:
            // libspeex's own decoder where libavcodec has it: the same
            // decoder on every release.
            return {AV_CODEC_ID_SPEEX, "libspeex"};
        default:
            return {};
    }
}

}  // namespace

// Owns every libav object of one transcoder. The free calls accept null members, so a Codec left
// half built by a failed open is still released by this destructor.
struct SoundTranscoder::Codec {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* resampler = nullptr;
    // What the resampler was made for.
    int inRate = 0;
    int inFormat = -1;
    AVChannelLayout inLayout{};
    Output output;
    // Scratch buffer for resampler output, reused across frames, from which only the part that
    // fits under the cap is copied.
    std::string converted;

    ~Codec() {
        swr_free(&resampler);
        av_channel_layout_uninit(&inLayout);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

std::unique_ptr<SoundTranscoder> SoundTranscoder::open(const flv::SoundFlags& flags,
                                                       std::string_view config, Output output,
                                                       std::string& why) {
    // The decoders' complaints about a stream would reach the program's
    // error output, as often as the stream likes: each failure is told by
    // its reason instead.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    const DecoderChoice choice = decoderFor(flags);
    // The named decoder is tried first, and the codec id is used only when that name is absent
    // from this libavcodec build.
    const AVCodec* decoder =
        choice.preferred ? avcodec_find_decoder_by_name(choice.preferred) : nullptr;
    if (!decoder && choice.id != AV_CODEC_ID_NONE) {
        decoder = avcodec_find_decoder(choice.id);
    }
    if (!decoder) {
        why = "libavcodec has no decoder for FLV sound format " +
              std::to_string(static_cast<int>(flags.format));
        return nullptr;
    }
    // Only mono or stereo output at a positive rate is accepted; this is checked after the lookup,
    // so an unknown format is reported first.
    if (output.sampleRate <= 0 || output.channels < 1 || output.channels > 2) {
        why = "an output of " + std::to_string(output.channels) + " channels at " +
              std::to_string(output.sampleRate) + " Hz";
        return nullptr;
    }
    auto codec = std::make_unique<Codec>();
    codec->output = output;
    codec->context = avcodec_alloc_context3(decoder);
    codec->packet = av_packet_alloc();
    codec->frame = av_frame_alloc();
    if (!codec->context || !codec->packet || !codec->frame) {
        why = "out of memory for the sound decoder";
        return nullptr;
    }
    codec->context->sample_rate = flags.sampleRate;
    av_channel_layout_default(&codec->context->ch_layout, flags.channels);
    // The padding bytes after the config come zeroed from av_mallocz; the context owns this
    // buffer, so avcodec_free_context in ~Codec frees it.
    if (!config.empty()) {
        codec->context->extradata =
            static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!codec->context->extradata) {
            why = "out of memory for the sound decoder";
            return nullptr;
        }
        std::memcpy(codec->context->extradata, config.data(), config.size());
        codec->context->extradata_size = static_cast<int>(config.size());
    }
    // On failure, returning drops codec, and ~Codec frees the context, its extradata, the packet
    // and the frame.
    if (const int opened = avcodec_open2(codec->context, decoder, nullptr); opened < 0) {
        why = std::string("the ") + decoder->name + " decoder did not open: " + errorText(opened);
        return nullptr;
    }
    return std::unique_ptr<SoundTranscoder>(new SoundTranscoder(std::move(codec)));
}

SoundTranscoder::SoundTranscoder(std::unique_ptr<Codec> codec) : codec_(std::move(codec)) {}

SoundTranscoder::~SoundTranscoder() = default;

bool SoundTranscoder::transcode(std::string_view packet, std::string& pcm, std::size_t maxBytes,
                                std::string& why) {
    Codec& c = *codec_;
    // Returning early keeps a zero-size packet from reaching the decoder; pcm is left unchanged.
    if (packet.empty()) {
        return true;
    }
    av_packet_unref(c.packet);
    if (const int made = av_new_packet(c.packet, static_cast<int>(packet.size())); made < 0) {
        why = "no packet of " + std::to_string(packet.size()) + " bytes: " + errorText(made);
        return false;
    }
    std::memcpy(c.packet->data, packet.data(), packet.size());
    const int sent = avcodec_send_packet(c.context, c.packet);
    av_packet_unref(c.packet);
    // EAGAIN means the decoder still holds frames and did not take this packet: its data is
    // dropped, but the waiting frames are still drained below.
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
        why = "the sound does not decode: " + errorText(sent);
        // A decoder that refused a packet may refuse the next one for it.
        avcodec_flush_buffers(c.context);
        return false;
    }
    return drainFrames(pcm, maxBytes, why);
}

bool SoundTranscoder::drainFrames(std::string& pcm, std::size_t maxBytes, std::string& why) {
    Codec& c = *codec_;
    // At most 64 frames are taken per call; any frames left stay in the decoder and come out on
    // the next call to transcode.
    for (int frames = 0; frames < maxFramesPerPacket; ++frames) {
        const int received = avcodec_receive_frame(c.context, c.frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return true;
        }
        if (received < 0) {
            why = "the sound does not decode: " + errorText(received);
            return false;
        }
        const bool converted = convert(pcm, maxBytes, why);
        // The frame is cleared before the result is checked, so the next receive gets an empty
        // frame even after a failed conversion.
        av_frame_unref(c.frame);
        if (!converted) {
            return false;
        }
    }
    return true;
}

bool SoundTranscoder::convert(std::string& pcm, std::size_t maxBytes, std::string& why) {
    Codec& c = *codec_;
    AVFrame& frame = *c.frame;
    // A frame with no samples or no rate adds nothing and is not an error.
    if (frame.nb_samples <= 0 || frame.sample_rate <= 0) {
        return true;
    }
    AVChannelLayout layout{};
    // An unspecified or empty layout is replaced by the default layout for its channel count (at
    // least one), so the resampler always gets a layout it can use; two unspecified channels
    // become default stereo.
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels <= 0) {
        av_channel_layout_default(&layout, std::max(frame.ch_layout.nb_channels, 1));
    } else if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0) {
        why = "out of memory for the sound's channels";
        return false;
    }
    // The decoder may change its output (AAC with SBR doubles its rate once
    // it sees the extension): a resampler for what the frame holds.
    if (!c.resampler || c.inRate != frame.sample_rate || c.inFormat != frame.format ||
        av_channel_layout_compare(&c.inLayout, &layout) != 0) {
        swr_free(&c.resampler);
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, c.output.channels);
        const int made = swr_alloc_set_opts2(
            &c.resampler, &outLayout, AV_SAMPLE_FMT_S16, c.output.sampleRate, &layout,
            static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
        // swr_alloc_set_opts2 keeps its own copy of the output layout, so the local one is freed
        // here.
        av_channel_layout_uninit(&outLayout);
        const int ready = made < 0 ? made : swr_init(c.resampler);
        if (ready < 0) {
            // With resampler null, the next frame builds a new one regardless of the stored rate,
            // format and layout.
            av_channel_layout_uninit(&layout);
            swr_free(&c.resampler);
            why = "the sound cannot be resampled: " + errorText(ready);
            return false;
        }
        c.inRate = frame.sample_rate;
        c.inFormat = frame.format;
        av_channel_layout_uninit(&c.inLayout);
        // layout's contents move into inLayout and are not freed here; the old inLayout is freed
        // first so it does not leak.
        c.inLayout = layout;
    } else {
        av_channel_layout_uninit(&layout);
    }
    // An upper bound on the output samples this frame gives, counting samples the resampler holds
    // from earlier frames.
    const int room = swr_get_out_samples(c.resampler, frame.nb_samples);
    if (room <= 0) {
        return true;
    }
    // Bytes per output sample frame: 2 bytes per channel, so 4 for stereo.
    const std::size_t frameBytes = static_cast<std::size_t>(c.output.channels) * 2;
    c.converted.resize(static_cast<std::size_t>(room) * frameBytes);
    auto* out = reinterpret_cast<std::uint8_t*>(c.converted.data());
    const int made =
        swr_convert(c.resampler, &out, room, const_cast<const std::uint8_t**>(frame.extended_data),
                    frame.nb_samples);
    if (made < 0) {
        why = "the sound cannot be resampled: " + errorText(made);
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(made) * frameBytes;
    // The space left under maxBytes is rounded down to whole sample frames. With maxBytes 1000,
    // pcm at 990 and stereo output, left is 10 and 8 bytes (two frames) are appended; the rest of
    // this frame is dropped.
    const std::size_t left = maxBytes > pcm.size() ? maxBytes - pcm.size() : 0;
    pcm.append(c.converted, 0, std::min(bytes, left - left % frameBytes));
    return true;
}

}  // namespace kivo::media
