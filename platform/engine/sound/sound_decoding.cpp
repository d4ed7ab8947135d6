#include "platform/engine/sound/sound_decoding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/engine/base/libav_records.h"
#include "platform/engine/sound/sound_descriptions.h"
#include "platform/engine/sound/sound_formats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace engine {
namespace {

// A packet larger than this is damage, not sound: silence for its span.
constexpr uint32_t kLargestPacketBytes = 16 << 20;
// Playing faster or slower than this is silent rather than a resampler of absurd size.
constexpr double kSlowestSpeed = 1.0 / 16;
constexpr double kFastestSpeed = 16;
// Output frames converted at a time.
constexpr int kConversionFrames = 4096;

struct ResamplerFree {
    void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};

// One packet the decoder takes: a table sample, or a chunk of a constant format.
struct SoundPacket {
    int64_t start = 0;     // media scale
    int64_t duration = 0;  // media scale
    uint64_t offset = 0;
    uint32_t size = 0;
    uint32_t dataReferenceIndex = 1;
    uint32_t chunk = 0;
    std::size_t description = 0;  // from 0
    bool readable = true;
};

// What plays the samples of one sound description: its decoder (none when the description
// cannot play: its spans are silence) and how its bytes make packets.
struct DescriptionDecoder {
    CodecContext codec;
    SoundDecoderChoice choice;
    double sampleRate = 0;
};

// A constant format's chunk holds as many bytes as its frames take, whatever the sample sizes say.
void SizeFromFrames(SoundPacket& packet, const DescriptionDecoder& decoder, TimeScale scale) {
    const double frames = packet.duration * decoder.sampleRate / scale;
    const double units = std::ceil(frames / decoder.choice.framesPerPacket - 1e-6);
    const double bytes = units * decoder.choice.bytesPerPacket;
    packet.readable = bytes >= 0 && bytes <= kLargestPacketBytes;
    packet.size = packet.readable ? static_cast<uint32_t>(bytes) : 0;
}

// The packets of every sample, each with the description it names; samples naming a description
// that is not there are left out (silence for their span).
std::vector<SoundPacket> ListPackets(const MediaRecord& media,
                                     const std::vector<DescriptionDecoder>& decoders) {
    std::vector<SoundPacket> packets;
    SampleCursor cursor(media);
    MediaSample sample;
    while (cursor.Next(&sample)) {
        if (sample.descriptionIndex < 1 || sample.descriptionIndex > decoders.size()) {
            continue;
        }
        const std::size_t description = sample.descriptionIndex - 1;
        const bool constant = decoders[description].choice.packing == SoundPacking::constant;
        const bool joins = constant && !packets.empty() &&
                           packets.back().description == description &&
                           packets.back().chunk == sample.chunk;
        if (!joins) {
            SoundPacket packet;
            packet.start = sample.decodeTime;
            packet.offset = sample.offset;
            packet.size = sample.size;
            packet.dataReferenceIndex = sample.dataReferenceIndex;
            packet.description = description;
            packet.chunk = sample.chunk;
            packets.push_back(packet);
        }
        packets.back().duration += sample.duration;
    }
    for (SoundPacket& packet : packets) {
        const DescriptionDecoder& decoder = decoders[packet.description];
        if (decoder.codec == nullptr) {
            packet.readable = false;
        } else if (decoder.choice.packing == SoundPacking::constant) {
            SizeFromFrames(packet, decoder, media.timeScale);
        }
        packet.readable = packet.readable && packet.size <= kLargestPacketBytes;
    }
    return packets;
}

// The decoder for one description, opened; without a codec when the description cannot play.
// Throws std::bad_alloc.
DescriptionDecoder OpenDescription(const SampleDescriptionEntry& entry, TimeScale scale) {
    DescriptionDecoder opened;
    const std::optional<SoundDescription> description = ReadSoundDescription(entry);
    if (!description) {
        return opened;
    }
    std::optional<SoundDecoderChoice> choice = ChooseSoundDecoder(*description);
    if (!choice) {
        return opened;
    }
    opened.choice = std::move(*choice);
    opened.sampleRate = description->sampleRate;
    const AVCodec* decoder = avcodec_find_decoder(opened.choice.codec);
    if (decoder == nullptr) {
        return opened;
    }
    CodecContext context(avcodec_alloc_context3(decoder));
    ThrowIfNull(context.get());
    context->sample_rate = opened.choice.sampleRate;
    av_channel_layout_default(&context->ch_layout, opened.choice.channels);
    context->bits_per_coded_sample = description->bitsPerSample;
    if (opened.choice.packing == SoundPacking::constant) {
        context->block_align = opened.choice.bytesPerPacket;
    }
    context->pkt_timebase = AVRational{1, scale};
    const std::vector<uint8_t>& extradata = opened.choice.extradata;
    if (!extradata.empty()) {
        context->extradata =
            static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        ThrowIfNull(context->extradata);
        std::memcpy(context->extradata, extradata.data(), extradata.size());
        context->extradata_size = static_cast<int>(extradata.size());
    }
    QuietLibavMessages();
    if (avcodec_open2(context.get(), decoder, nullptr) >= 0) {
        opened.codec = std::move(context);
    }
    return opened;
}

}  // namespace

class SoundDecoding {
  public:
    SoundDecoding(const MediaRecord& media, const SoundFormat& output)
        : output_(output), revision_(media.samples.revision) {
        ThrowIfNull(frame_.get());
        ThrowIfNull(packet_.get());
        Open(media);
    }

    [[nodiscard]] bool Fits(const MediaRecord& media, const SoundFormat& output) const {
        return output_ == output && revision_ == media.samples.revision;
    }

    void Mix(const MediaRecord& media, double mediaTime, double unitsPerFrame, int frameCount,
             float gain, float* mix) {
        if (packets_.empty() || media.timeScale <= 0) {
            return;
        }
        const double speed = unitsPerFrame * output_.rate / media.timeScale;
        if (!(speed >= kSlowestSpeed && speed <= kFastestSpeed)) {
            return;
        }
        if (!FollowsOn(mediaTime, unitsPerFrame, speed)) {
            StartAt(mediaTime, speed, media.timeScale);
        }
        const std::size_t wanted = static_cast<std::size_t>(frameCount) * output_.channels;
        while (Buffered() < wanted && !ended_) {
            DecodeNextPacket(media);
        }
        const std::size_t available = std::min(Buffered(), wanted);
        const float* from = fifo_.data() + fifoRead_;
        for (std::size_t index = 0; index < available; ++index) {
            mix[index] += from[index] * gain;
        }
        fifoRead_ += available;
        if (fifoRead_ > fifo_.size() / 2) {
            fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(fifoRead_));
            fifoRead_ = 0;
        }
        expectedTime_ = mediaTime + frameCount * unitsPerFrame;
    }

  private:
    void Open(const MediaRecord& media) {
        for (const SampleDescriptionEntry& entry : media.sampleDescriptions) {
            decoders_.push_back(OpenDescription(entry, media.timeScale));
        }
        const bool anyPlays =
            std::any_of(decoders_.begin(), decoders_.end(),
                        [](const DescriptionDecoder& decoder) { return decoder.codec != nullptr; });
        if (anyPlays) {
            packets_ = ListPackets(media, decoders_);
        }
    }

    [[nodiscard]] std::size_t Buffered() const { return fifo_.size() - fifoRead_; }

    // Whether the time asked for is where the last buffer ended, within an output frame (within
    // a few milliseconds at other speeds, whose resampler rounds its rate).
    [[nodiscard]] bool FollowsOn(double mediaTime, double unitsPerFrame, double speed) const {
        if (!started_ || speed != speed_) {
            return false;
        }
        const double tolerance =
            speed == 1.0 ? 1.5 * unitsPerFrame : 0.01 * output_.rate * unitsPerFrame;
        return std::fabs(mediaTime - expectedTime_) <= tolerance;
    }

    void StartAt(double mediaTime, double speed, TimeScale scale) {
        if (current_ != kNoDescription) {
            avcodec_flush_buffers(decoders_[current_].codec.get());
            current_ = kNoDescription;
        }
        resampler_.reset();
        fifo_.clear();
        fifoRead_ = 0;
        speed_ = speed;
        started_ = true;
        ended_ = false;
        inputEnd_ = mediaTime;
        scale_ = scale;
        // The packet holding the time, less its decoder's preroll of packets of its description.
        const auto holding = std::upper_bound(
            packets_.begin(), packets_.end(), mediaTime,
            [](double time, const SoundPacket& packet) { return time < packet.start; });
        std::size_t index = holding == packets_.begin()
                                ? 0
                                : static_cast<std::size_t>(holding - packets_.begin()) - 1;
        const std::size_t description = packets_[index].description;
        for (int back = decoders_[description].choice.prerollPackets;
             back > 0 && index > 0 && packets_[index - 1].description == description; --back) {
            --index;
        }
        nextPacket_ = index;
    }

    // The decoder of the packet's description, the one before it drained of what it holds back:
    // each span of a description plays through its own decoder.
    AVCodecContext* DecoderFor(const SoundPacket& packet) {
        if (current_ != packet.description) {
            if (current_ != kNoDescription) {
                AVCodecContext* previous = decoders_[current_].codec.get();
                if (avcodec_send_packet(previous, nullptr) == 0) {
                    ReceiveFrames(previous, static_cast<int64_t>(std::llround(inputEnd_)));
                }
                avcodec_flush_buffers(previous);
            }
            current_ = packet.description;
        }
        return decoders_[current_].codec.get();
    }

    void ReceiveFrames(AVCodecContext* codec, int64_t nextPts) {
        while (avcodec_receive_frame(codec, frame_.get()) == 0) {
            const int64_t pts = frame_->pts != AV_NOPTS_VALUE ? frame_->pts : nextPts;
            Convert(pts);
            if (frame_->sample_rate > 0) {
                nextPts = pts + av_rescale(frame_->nb_samples, scale_, frame_->sample_rate);
            }
            av_frame_unref(frame_.get());
        }
    }

    void DecodeNextPacket(const MediaRecord& media) {
        if (nextPacket_ >= packets_.size()) {
            FinishWithSilence();
            return;
        }
        const SoundPacket& packet = packets_[nextPacket_++];
        if (!packet.readable || !ReadPacket(media, packet)) {
            return;  // silence for its span: the next packet's time shows the gap
        }
        AVCodecContext* codec = DecoderFor(packet);
        packet_->data = bytes_.data();
        packet_->size = static_cast<int>(packet.size);
        packet_->pts = packet.start;
        packet_->dts = packet.start;
        packet_->duration = packet.duration;
        if (avcodec_send_packet(codec, packet_.get()) < 0) {
            avcodec_flush_buffers(codec);
            return;
        }
        ReceiveFrames(codec, packet.start);
    }

    bool ReadPacket(const MediaRecord& media, const SoundPacket& packet) {
        bytes_.assign(packet.size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        return packet.size > 0 && ReadMediaBytes(media, packet.dataReferenceIndex, packet.offset,
                                                 packet.size, bytes_.data()) == noErr;
    }

    // The decoded frame into the output's format, from where the last one ended: frames before
    // that are dropped, a gap before it is silence.
    void Convert(int64_t pts) {
        AVFrame& frame = *frame_;
        if (frame.sample_rate <= 0 || frame.nb_samples <= 0 || !EnsureResampler(frame)) {
            return;
        }
        const double framesPerUnit = static_cast<double>(frame.sample_rate) / scale_;
        const double offset = (inputEnd_ - pts) * framesPerUnit;
        int skip = 0;
        if (offset > 0.5) {
            skip = static_cast<int>(std::min<double>(std::lround(offset), frame.nb_samples));
        } else if (offset < -0.5) {
            swr_inject_silence(resampler_.get(), static_cast<int>(std::lround(-offset)));
        }
        const int count = frame.nb_samples - skip;
        inputEnd_ = pts + frame.nb_samples / framesPerUnit;
        if (count <= 0) {
            return;
        }
        const int bytesPerSample =
            av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame.format));
        const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format)) != 0;
        const int channels = frame.ch_layout.nb_channels;
        const int planes = planar ? channels : 1;
        std::vector<const uint8_t*> input(static_cast<std::size_t>(planes));
        // swr_convert takes the planes as a non-const array of pointers.
        for (int plane = 0; plane < planes; ++plane) {
            input[static_cast<std::size_t>(plane)] =
                frame.extended_data[plane] +
                static_cast<std::ptrdiff_t>(skip) * bytesPerSample * (planar ? 1 : channels);
        }
        ConvertInput(input.data(), count);
    }

    void ConvertInput(const uint8_t** input, int count) {
        const int capacity = swr_get_out_samples(resampler_.get(), count) + 16;
        const std::size_t at = fifo_.size();
        fifo_.resize(at + static_cast<std::size_t>(capacity) * output_.channels);
        uint8_t* out = reinterpret_cast<uint8_t*>(fifo_.data() + at);
        const int made = swr_convert(resampler_.get(), &out, capacity, input, count);
        fifo_.resize(at + static_cast<std::size_t>(std::max(made, 0)) * output_.channels);
    }

    // The end of the media: what the resampler holds back, then silence, so that the output goes
    // on in step.
    void FinishWithSilence() {
        if (resampler_ != nullptr) {
            const int capacity = swr_get_out_samples(resampler_.get(), 0) + 16;
            const std::size_t at = fifo_.size();
            fifo_.resize(at + static_cast<std::size_t>(capacity) * output_.channels);
            uint8_t* out = reinterpret_cast<uint8_t*>(fifo_.data() + at);
            const int made = swr_convert(resampler_.get(), &out, capacity, nullptr, 0);
            fifo_.resize(at + static_cast<std::size_t>(std::max(made, 0)) * output_.channels);
            resampler_.reset();
        }
        ended_ = true;
    }

    bool EnsureResampler(const AVFrame& frame) {
        const int inRate = static_cast<int>(std::lround(frame.sample_rate * speed_));
        if (resampler_ != nullptr && frame.sample_rate == inputRate_ &&
            frame.format == inputFormat_ &&
            av_channel_layout_compare(&frame.ch_layout, &inputLayout_) == 0) {
            return true;
        }
        if (inRate <= 0 || frame.ch_layout.nb_channels <= 0) {
            return false;
        }
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, output_.channels);
        AVChannelLayout inLayout{};
        if (av_channel_layout_copy(&inLayout, &frame.ch_layout) < 0) {
            return false;
        }
        SwrContext* made = nullptr;
        const int allocated =
            swr_alloc_set_opts2(&made, &outLayout, AV_SAMPLE_FMT_FLT, output_.rate, &inLayout,
                                static_cast<AVSampleFormat>(frame.format), inRate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (allocated < 0) {
            return false;
        }
        resampler_.reset(made);
        if (swr_init(made) < 0) {
            resampler_.reset();
            return false;
        }
        inputRate_ = frame.sample_rate;
        inputFormat_ = frame.format;
        av_channel_layout_uninit(&inputLayout_);
        if (av_channel_layout_copy(&inputLayout_, &frame.ch_layout) < 0) {
            resampler_.reset();
            return false;
        }
        return true;
    }

  public:
    ~SoundDecoding() { av_channel_layout_uninit(&inputLayout_); }
    SoundDecoding(const SoundDecoding&) = delete;
    SoundDecoding& operator=(const SoundDecoding&) = delete;

  private:
    SoundFormat output_;
    uint64_t revision_;                         // of the tables the packets were listed from
    std::vector<DescriptionDecoder> decoders_;  // one a sample description, in order
    static constexpr std::size_t kNoDescription = SIZE_MAX;
    std::size_t current_ = kNoDescription;  // whose decoder holds state
    Frame frame_{av_frame_alloc()};
    Packet packet_{av_packet_alloc()};
    std::unique_ptr<SwrContext, ResamplerFree> resampler_;
    int inputRate_ = 0;
    int inputFormat_ = -1;
    AVChannelLayout inputLayout_{};
    std::vector<SoundPacket> packets_;
    std::vector<uint8_t> bytes_;
    std::vector<float> fifo_;  // output frames, interleaved
    std::size_t fifoRead_ = 0;
    std::size_t nextPacket_ = 0;
    bool started_ = false;
    bool ended_ = false;
    double speed_ = 1;
    double expectedTime_ = 0;  // media time of the next output frame
    double inputEnd_ = 0;      // media time after the last frame given to the resampler
    TimeScale scale_ = 1;
};

void MixMediaSound(const MediaRecord& media, double mediaTime, double mediaUnitsPerFrame,
                   int frameCount, const SoundFormat& format, float gain, float* mix) {
    if (media.soundDecoding == nullptr || !media.soundDecoding->Fits(media, format)) {
        media.soundDecoding = std::make_shared<SoundDecoding>(media, format);
    }
    media.soundDecoding->Mix(media, mediaTime, mediaUnitsPerFrame, frameCount, gain, mix);
}

}  // namespace engine
