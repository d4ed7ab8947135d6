#include "platform/engine/video/video_decoding.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/engine/base/libav_records.h"
#include "platform/engine/model/clock.h"
#include "platform/engine/model/sample_descriptions.h"
#include "platform/engine/quickdraw/gworlds.h"
#include "platform/engine/video/frame_cache.h"
#include "platform/engine/video/frame_conversion.h"
#include "platform/engine/video/video_formats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace engine {

namespace {

// Reordering holds back at most 16 frames in the formats decoded here, frame threads as many more
// as they delay; a frame not out by then was lost to damage.
constexpr uint32_t kMostReordered = 16;

bool IsDamaged(const AVFrame& frame) {
    return (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame.decode_error_flags != 0;
}

}  // namespace

// Finds samples through the sample tables, never a list of every sample: a file may claim more
// samples than memory holds.
class VideoDecoding {
  public:
    explicit VideoDecoding(const MediaRecord& media);

    // False once the media's tables are no longer those the decoder was made for.
    [[nodiscard]] bool Describes(const MediaRecord& media) const;

    [[nodiscard]] VideoFrame FrameAt(const MediaRecord& media, int64_t mediaTime,
                                     std::optional<ImageSize> size, DecodingUse use,
                                     DecodeBudget* budget, const FrameDestination* destination);
    // The frame at that time decoded as FrameAt decodes it, and kept as the one shown.
    void Preroll(const MediaRecord& media, int64_t mediaTime, DecodingUse use);
    // The next picture starts a run from its sync sample, with the decoder opened again: memory
    // ran short, and the buffers its pool holds go with it.
    void ForgetPosition() {
        LetDecoderGo();
        av_frame_unref(shown_.get());
        shownSample_ = 0;
    }

  private:
    [[nodiscard]] std::optional<MediaSample> DisplayedAt(const MediaRecord& media,
                                                         int64_t mediaTime) const;
    [[nodiscard]] std::optional<ImageFields> DecodableImage(const MediaRecord& media,
                                                            const MediaSample& target) const;
    [[nodiscard]] const AVFrame* Decoded(const MediaRecord& media, const MediaSample& target,
                                         const ImageFields& image, DecodingUse use,
                                         DecodeBudget* budget);
    [[nodiscard]] uint32_t DecodeStartFor(const MediaRecord& media,
                                          const MediaSample& target) const;
    [[nodiscard]] const DecodedImage* UncompressedFrame(const MediaRecord& media,
                                                        const MediaSample& target);
    [[nodiscard]] bool SameDescription(const MediaRecord& media, uint32_t descriptionIndex) const;
    void LetDecoderGo();
    [[nodiscard]] bool UseDecoderFor(const MediaRecord& media, uint32_t descriptionIndex,
                                     DecodingUse use);
    [[nodiscard]] bool CanContinueTo(const MediaSample& target, uint32_t start) const;
    [[nodiscard]] bool IsFillingTowards(uint32_t start, const DecodeBudget* budget) const;
    [[nodiscard]] const AVFrame* ReadyFrame();
    void Restart(uint32_t start);
    [[nodiscard]] bool IsUnusable(uint32_t sync) const;
    [[nodiscard]] std::optional<uint32_t> UsableSyncBefore(const MediaRecord& media,
                                                           uint32_t number) const;
    [[nodiscard]] const AVFrame* DecodeFromEarlierSyncs(const MediaRecord& media,
                                                        const MediaSample& target);
    [[nodiscard]] const AVFrame* DecodeTo(const MediaRecord& media, const MediaSample& target,
                                          DecodeBudget* budget = nullptr);
    [[nodiscard]] uint32_t LastShownBy(const MediaRecord& media, const MediaSample& target) const;
    [[nodiscard]] const AVFrame* Shown(const AVFrame* kept, uint32_t sample);
    [[nodiscard]] VideoFrame Present(const AVFrame& frame, uint32_t sample);
    enum class Received { frame, later, none, end };
    [[nodiscard]] Received ReceiveUntil(int64_t displayStart);
    [[nodiscard]] bool Feed(const MediaRecord& media, uint32_t number, int64_t wanted);
    [[nodiscard]] int64_t WindowStart(const MediaSample& target, const ImageFields& image) const;
    void KeepIfWanted(int64_t shown);

    uint64_t revision_;  // of the tables the decoder was made for
    uint32_t sampleCount_;
    // The composition offsets' range, which bounds the samples that can be shown at a time.
    int64_t leastOffset_ = 0;
    int64_t greatestOffset_ = 0;
    int64_t decodeDuration_ = 0;

    // The decoder and where it is: samples runStart_ to nextToFeed_ - 1 (1-based) were fed since
    // it was last flushed, and the last frame it gave out was shown from lastOutput_.
    CodecContext codec_;
    uint32_t codecDescription_ = 0;    // 1-based; 0 for none
    std::vector<uint8_t> codecEntry_;  // the description's bytes the decoder was opened with
    bool codecFailed_ = false;         // libavcodec cannot decode that description
    DecodingUse codecUse_ = DecodingUse::pictures;  // the threads it was opened with
    int64_t feedCost_ = -1;  // microseconds a sample took lately, frame threads' waits included
    FileColours colours_;
    uint32_t runStart_ = 0;
    uint32_t nextToFeed_ = 0;
    bool draining_ = false;  // the end was sent: the frames still held come out, then no more
    bool spent_ = false;     // nothing more comes from this run: the next picture starts a run
    int64_t lastOutput_ = std::numeric_limits<int64_t>::min();
    Frame frame_;
    Packet packet_;
    // The samples fed and not given out yet, by display start; 0 where two share one.
    std::map<int64_t, uint32_t> inFlight_;

    // On the way to a picture, the frames shown from wholeFrom_ on are decoded whole and those
    // before it that no frame refers to are left out (the picture's own time, or the window
    // before it when stepping backward); the frames given out that are shown from keepFrom_ on,
    // at most the window before the picture, are kept.
    FrameCache cache_;
    int64_t wholeFrom_ = 0;
    int64_t keepFrom_ = 0;
    // While playing, the latest frame out before the one wanted: what a pass that runs out of time
    // draws (DecodeBudget).
    Frame ready_;

    // The frame shown last, kept so that drawing it again converts it again: a frame converted
    // straight into its target leaves no image.
    Frame shown_;
    // Its sample; 0 for none, or for one whose sample is not known.
    uint32_t shownSample_ = 0;
    // Where the call in progress asked for its frame to be converted; null for an image.
    const FrameDestination* destination_ = nullptr;

    FrameConverter converter_;
    DecodedImage image_;
    uint32_t imageSample_ = 0;             // the sample image_ shows; 0 for none
    std::optional<ImageSize> imageAsked_;  // the size image_ was asked for
    std::vector<uint8_t> bytes_;           // uncompressed samples, read here
    // Sync samples the decoder could not start from (an open group of pictures, a recovery point
    // marked as sync, a frame no random-access point): a frame it did not reach from one of them
    // came cleanly from an earlier one. Ascending; decoding starts at none of them again.
    std::vector<uint32_t> unusableSyncs_;
    std::optional<ImageSize> size_;  // what frames are converted to; none for their own size
};

VideoDecoding::VideoDecoding(const MediaRecord& media)
    : revision_(media.samples.revision),
      sampleCount_(media.samples.sampleCount),
      decodeDuration_(SampleTableDuration(media.samples)),
      frame_(av_frame_alloc()),
      packet_(av_packet_alloc()),
      cache_(media),
      ready_(av_frame_alloc()),
      shown_(av_frame_alloc()) {
    ThrowIfNull(frame_.get());
    ThrowIfNull(packet_.get());
    ThrowIfNull(ready_.get());
    ThrowIfNull(shown_.get());
    bool first = true;
    for (const CompositionOffsetRun& run : media.samples.compositionOffsets) {
        leastOffset_ = first ? run.offset : std::min<int64_t>(leastOffset_, run.offset);
        greatestOffset_ = first ? run.offset : std::max<int64_t>(greatestOffset_, run.offset);
        first = false;
    }
}

bool VideoDecoding::Describes(const MediaRecord& media) const {
    return media.samples.revision == revision_;
}

// The sample shown at that time: of those whose decode time puts their display start near it,
// the one starting last by then.
std::optional<MediaSample> VideoDecoding::DisplayedAt(const MediaRecord& media,
                                                      int64_t mediaTime) const {
    // More candidates than B-frames reorder only come from offsets no encoder writes.
    constexpr uint32_t kMostCandidates = 64;
    if (sampleCount_ == 0 || mediaTime < leastOffset_ ||
        mediaTime >= decodeDuration_ + greatestOffset_) {
        return std::nullopt;
    }
    auto numberAt = [&](int64_t decodeTime, uint32_t outside) {
        MediaSample sample;
        return FindSampleAtTime(media, decodeTime, &sample) == noErr ? sample.number : outside;
    };
    const uint32_t last = numberAt(mediaTime - leastOffset_, sampleCount_);
    // One sample before the earliest start, for a sample longer than its neighbours.
    uint32_t first = numberAt(mediaTime - greatestOffset_, 1);
    first = first > 1 ? first - 1 : 1;
    if (last - std::min(first, last) >= kMostCandidates) {
        first = last - kMostCandidates + 1;
    }
    std::optional<MediaSample> shown;
    for (uint32_t number = first; number <= last; ++number) {
        MediaSample sample;
        if (FindSample(media, number, &sample) != noErr) {
            return std::nullopt;
        }
        const int64_t start = sample.decodeTime + sample.compositionOffset;
        if (start <= mediaTime &&
            (!shown || start > shown->decodeTime + shown->compositionOffset)) {
            shown = sample;
        }
    }
    return shown;
}

// The sync or partial sync sample at or before the target in decode order; one further back
// when the target is shown before that one (an open group of pictures refers to the one before).
uint32_t VideoDecoding::DecodeStartFor(const MediaRecord& media, const MediaSample& target) const {
    if (!media.samples.syncSamples) {
        return target.number;
    }
    std::optional<uint32_t> start = KeySampleBefore(media.samples, target.number + 1);
    if (!start) {
        return 1;
    }
    MediaSample key;
    const std::optional<uint32_t> earlier = KeySampleBefore(media.samples, *start);
    if (earlier && FindSample(media, *start, &key) == noErr &&
        target.decodeTime + target.compositionOffset < key.decodeTime + key.compositionOffset) {
        start = earlier;
    }
    while (IsUnusable(*start)) {
        const std::optional<uint32_t> before = KeySampleBefore(media.samples, *start);
        if (!before) {
            break;
        }
        start = before;
    }
    return *start;
}

VideoFrame VideoDecoding::FrameAt(const MediaRecord& media, int64_t mediaTime,
                                  std::optional<ImageSize> size, DecodingUse use,
                                  DecodeBudget* budget, const FrameDestination* destination) {
    const std::optional<MediaSample> target = DisplayedAt(media, mediaTime);
    if (!target) {
        return {};
    }
    const bool sameSize =
        imageAsked_.has_value() == size.has_value() &&
        (!size || (imageAsked_->width == size->width && imageAsked_->height == size->height));
    if (imageSample_ == target->number && sameSize) {
        return {&image_, false};
    }
    size_ = size;
    imageAsked_ = size;
    imageSample_ = 0;
    destination_ = destination;
    const std::optional<ImageFields> image = DecodableImage(media, *target);
    if (!image) {
        return {};
    }
    if (DecodedWithoutLibav(*image)) {
        return {UncompressedFrame(media, *target), false};
    }
    const AVFrame* frame = Decoded(media, *target, *image, use, budget);
    return frame != nullptr ? Present(*frame, shownSample_) : VideoFrame{};
}

void VideoDecoding::Preroll(const MediaRecord& media, int64_t mediaTime, DecodingUse use) {
    const std::optional<MediaSample> target = DisplayedAt(media, mediaTime);
    const std::optional<ImageFields> image = target ? DecodableImage(media, *target) : std::nullopt;
    if (image && !DecodedWithoutLibav(*image)) {
        (void)Decoded(media, *target, *image, use, nullptr);
    }
}

// The target's image description, when it has one a graphics world can hold.
std::optional<ImageFields> VideoDecoding::DecodableImage(const MediaRecord& media,
                                                         const MediaSample& target) const {
    const uint32_t descriptionIndex = target.descriptionIndex;
    if (descriptionIndex == 0 || descriptionIndex > media.sampleDescriptions.size()) {
        return std::nullopt;
    }
    std::optional<ImageFields> image =
        ReadImageFields(media.sampleDescriptions[descriptionIndex - 1]);
    if (!image || !FitsAGWorld(image->width, image->height)) {
        return std::nullopt;
    }
    return image;
}

// The target's frame through libavcodec, now the one shown (shown_, shownSample_): the one shown
// already, a kept one, or decoded; while playing behind time, the latest frame out before it.
const AVFrame* VideoDecoding::Decoded(const MediaRecord& media, const MediaSample& target,
                                      const ImageFields& image, DecodingUse use,
                                      DecodeBudget* budget) {
    if (shownSample_ == target.number) {
        return shown_.get();
    }
    const uint32_t descriptionIndex = target.descriptionIndex;
    // While stepping back, the steps served from the cache open no decoder.
    const bool steppingBack = use == DecodingUse::pictures &&
                              codecUse_ == DecodingUse::steppingBack &&
                              SameDescription(media, descriptionIndex);
    if (!steppingBack && !UseDecoderFor(media, descriptionIndex, use)) {
        return nullptr;
    }
    cache_.MoveTo(target.decodeTime + target.compositionOffset, target.duration);
    if (const AVFrame* kept = cache_.Find(target.number)) {
        return Shown(kept, target.number);
    }
    const DecodingUse runUse =
        use == DecodingUse::pictures && cache_.SteppingBackward() ? DecodingUse::steppingBack : use;
    if (!UseDecoderFor(media, descriptionIndex, runUse)) {
        return nullptr;
    }
    if (budget != nullptr) {
        StartBudget(*budget, target.duration, media.timeScale);
    }
    const uint32_t start = DecodeStartFor(media, target);
    if (!CanContinueTo(target, start) && !IsFillingTowards(start, budget)) {
        Restart(start);
    }
    keepFrom_ = WindowStart(target, image);
    wholeFrom_ =
        cache_.SteppingBackward() ? keepFrom_ : target.decodeTime + target.compositionOffset;
    const AVFrame* decoded = DecodeTo(media, target, budget);
    if (decoded == nullptr && budget != nullptr && budget->late) {
        return ReadyFrame();  // not damaged, only not out yet
    }
    if (decoded == nullptr) {
        decoded = DecodeFromEarlierSyncs(media, target);
    }
    if (codecUse_ == DecodingUse::steppingBack && spent_) {
        LetDecoderGo();
    }
    return decoded;
}

bool VideoDecoding::IsUnusable(uint32_t sync) const {
    return std::binary_search(unusableSyncs_.begin(), unusableSyncs_.end(), sync);
}

// The nearest sync or partial sync sample before `number` that is not known to be unusable.
std::optional<uint32_t> VideoDecoding::UsableSyncBefore(const MediaRecord& media,
                                                        uint32_t number) const {
    std::optional<uint32_t> start = KeySampleBefore(media.samples, number);
    while (start && IsUnusable(*start)) {
        start = KeySampleBefore(media.samples, *start);
    }
    return start;
}

// The run from runStart_ did not give the target cleanly: runs from the sync samples before it,
// nearest first, down to the first. Those whose runs failed are remembered as unusable once an
// earlier one gives the frame; when none does, the target itself is damaged and nothing is held
// against them. Without an stss every sample is a sync sample, and going back gains nothing.
const AVFrame* VideoDecoding::DecodeFromEarlierSyncs(const MediaRecord& media,
                                                     const MediaSample& target) {
    if (!media.samples.syncSamples) {
        return nullptr;
    }
    std::vector<uint32_t> failed = {runStart_};
    for (std::optional<uint32_t> start = UsableSyncBefore(media, runStart_); start;
         start = UsableSyncBefore(media, *start)) {
        Restart(*start);
        if (const AVFrame* frame = DecodeTo(media, target)) {
            for (const uint32_t sync : failed) {
                if (IsUnusable(sync)) {
                    continue;
                }
                unusableSyncs_.insert(
                    std::upper_bound(unusableSyncs_.begin(), unusableSyncs_.end(), sync), sync);
            }
            return frame;
        }
        failed.push_back(*start);
    }
    return nullptr;
}

const DecodedImage* VideoDecoding::UncompressedFrame(const MediaRecord& media,
                                                     const MediaSample& target) {
    if (ReadSampleBytes(media, target, &bytes_) != noErr) {
        return nullptr;
    }
    CountSampleDecoded();
    std::optional<DecodedImage> image =
        DecodeUncompressedSample(media.sampleDescriptions[target.descriptionIndex - 1], bytes_);
    if (!image) {
        return nullptr;
    }
    image_ = std::move(*image);
    imageSample_ = target.number;
    return &image_;
}

bool VideoDecoding::SameDescription(const MediaRecord& media, uint32_t descriptionIndex) const {
    return codecDescription_ == descriptionIndex &&
           codecEntry_ == media.sampleDescriptions[descriptionIndex - 1].bytes;
}

// A run drained while stepping back goes no further, and the frames its threads hold are not kept
// between steps: the decoder is opened again for the next run.
void VideoDecoding::LetDecoderGo() {
    av_frame_unref(ready_.get());
    codec_.reset();
    inFlight_.clear();
    spent_ = true;
}

// Opens the decoder for that description and use unless the one open serves them. Other threads
// for the same description keep the kept frames: they are in the same format.
bool VideoDecoding::UseDecoderFor(const MediaRecord& media, uint32_t descriptionIndex,
                                  DecodingUse use) {
    const SampleDescriptionEntry& entry = media.sampleDescriptions[descriptionIndex - 1];
    const bool sameDescription = SameDescription(media, descriptionIndex);
    if (sameDescription && codecUse_ == use && (codec_ != nullptr || codecFailed_)) {
        return !codecFailed_;
    }
    if (sameDescription && codec_ != nullptr && SameThreads(codecUse_, use)) {
        codecUse_ = use;
        return true;
    }
    av_frame_unref(ready_.get());
    codec_.reset();
    imageSample_ = 0;
    if (!sameDescription) {
        cache_.Clear();
        av_frame_unref(shown_.get());
        shownSample_ = 0;
    }
    inFlight_.clear();
    codecDescription_ = descriptionIndex;
    codecEntry_ = entry.bytes;
    const std::optional<ImageFields> image = ReadImageFields(entry);
    codecUse_ = use;
    feedCost_ = -1;
    codec_ = image ? OpenDecoder(entry, *image, media.timeScale, use) : nullptr;
    codecFailed_ = codec_ == nullptr;
    colours_ = ReadColours(entry);
    // Nothing fed yet: the first picture starts a run.
    spent_ = true;
    return !codecFailed_;
}

// Whether the decoder, as it is, reaches the target: it was fed from a sync sample no later than
// the target's, the target's frame has not gone by, and no later sync sample is nearer.
bool VideoDecoding::CanContinueTo(const MediaSample& target, uint32_t start) const {
    if (spent_ || start < runStart_ || start > nextToFeed_) {
        return false;
    }
    return target.decodeTime + target.compositionOffset > lastOutput_;
}

// While playing behind time, a later sync sample is not started from before the run in progress
// gave out a frame: with frame threads' delay, starting again at every sync sample that goes by
// would never show one.
bool VideoDecoding::IsFillingTowards(uint32_t start, const DecodeBudget* budget) const {
    return budget != nullptr && !spent_ && start > nextToFeed_ &&
           lastOutput_ == std::numeric_limits<int64_t>::min();
}

// The latest frame out before the one wanted, now the one shown; none when none came.
const AVFrame* VideoDecoding::ReadyFrame() {
    if (ready_->buf[0] == nullptr) {
        return nullptr;
    }
    av_frame_unref(shown_.get());
    av_frame_move_ref(shown_.get(), ready_.get());
    shownSample_ = 0;
    return shown_.get();
}

void VideoDecoding::Restart(uint32_t start) {
    av_frame_unref(ready_.get());
    avcodec_flush_buffers(codec_.get());
    draining_ = false;
    spent_ = false;
    runStart_ = nextToFeed_ = start;
    lastOutput_ = std::numeric_limits<int64_t>::min();
    inFlight_.clear();
}

// The display start of the window of frames up to the target that the cache holds
// (frame_cache.h), counted in frames of the target's duration.
int64_t VideoDecoding::WindowStart(const MediaSample& target, const ImageFields& image) const {
    const int64_t shown = target.decodeTime + target.compositionOffset;
    // Until a frame is kept, its size is guessed as 4:2:0 at 8 bits.
    const uint64_t guessedBytes =
        static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height) * 3 / 2;
    // More frames than any group has, and small enough that the span cannot overflow.
    constexpr uint32_t kLongestWindow = 1 << 20;
    const uint32_t window = std::min(cache_.FramesThatFit(guessedBytes), kLongestWindow);
    if (window < 2) {
        return shown;
    }
    const int64_t span = int64_t{window - 1} * std::max<int64_t>(target.duration, 1);
    constexpr int64_t kEarliest = std::numeric_limits<int64_t>::min();
    return shown < kEarliest + span ? kEarliest : shown - span;
}

const AVFrame* VideoDecoding::DecodeTo(const MediaRecord& media, const MediaSample& target,
                                       DecodeBudget* budget) {
    const int64_t wanted = target.decodeTime + target.compositionOffset;
    uint64_t lastToFeed = uint64_t{target.number} + kMostReordered +
                          static_cast<uint32_t>(FramesHeldBackByThreads(codecUse_));
    // A run that refills the window while stepping back ends at the last sample shown by the
    // target's time and is drained: frame threads' delay holds nothing back, and no frame past
    // the target is decoded for nothing.
    const bool drainsEarly = codecUse_ == DecodingUse::steppingBack;
    if (drainsEarly) {
        lastToFeed = LastShownBy(media, target);
    }
    bool fedOne = false;
    for (;;) {
        switch (ReceiveUntil(wanted)) {
            case Received::frame:
                av_frame_unref(ready_.get());
                return Shown(nullptr, target.number);
            case Received::later:
            case Received::end:
                return nullptr;
            case Received::none:
                break;
        }
        if (nextToFeed_ <= sampleCount_ && nextToFeed_ <= lastToFeed) {
            if (budget != nullptr && fedOne &&
                !BudgetAllows(*budget, std::max<int64_t>(feedCost_, 0))) {
                budget->late = true;
                return nullptr;
            }
            const int64_t feedStart = ClockNowMicroseconds();
            if (!Feed(media, nextToFeed_, wanted)) {
                // The decoder is short of a sample it needs: start again next time.
                spent_ = true;
                return nullptr;
            }
            ++nextToFeed_;
            fedOne = true;
            // Frame threads make a sample wait for the oldest thread, so this is the decoder's
            // pace rather than one frame's decoding; smoothed over the last few samples.
            const int64_t cost = ClockNowMicroseconds() - feedStart;
            feedCost_ = feedCost_ < 0 ? cost : feedCost_ + (cost - feedCost_) / 4;
        } else if ((nextToFeed_ > sampleCount_ || drainsEarly) && !draining_) {
            avcodec_send_packet(codec_.get(), nullptr);
            draining_ = true;
            // Drained before the end, the decoder takes no more samples until it starts again.
            spent_ = spent_ || nextToFeed_ <= sampleCount_;
        } else {
            return nullptr;
        }
    }
}

// The last sample, in decode order, of those from the target to as far as reordering reaches
// that are shown by the target's time: the frames before it that the target's run gives out.
uint32_t VideoDecoding::LastShownBy(const MediaRecord& media, const MediaSample& target) const {
    const int64_t wanted = target.decodeTime + target.compositionOffset;
    const uint64_t reach =
        std::min<uint64_t>(uint64_t{target.number} + kMostReordered, sampleCount_);
    uint32_t last = target.number;
    for (uint32_t number = target.number + 1; number <= reach; ++number) {
        MediaSample sample;
        if (FindSample(media, number, &sample) != noErr) {
            break;
        }
        if (sample.decodeTime + sample.compositionOffset <= wanted) {
            last = number;
        }
    }
    return last;
}

// The sample's frame becomes the one shown: a kept frame, referred to, or else the one just
// given out (frame_), moved.
const AVFrame* VideoDecoding::Shown(const AVFrame* kept, uint32_t sample) {
    av_frame_unref(shown_.get());
    if (kept == nullptr) {
        av_frame_move_ref(shown_.get(), frame_.get());
    } else if (av_frame_ref(shown_.get(), kept) < 0) {
        throw std::bad_alloc();
    }
    shownSample_ = sample;
    return shown_.get();
}

// The frame converted into the call's destination where it can be, else into the image.
VideoFrame VideoDecoding::Present(const AVFrame& frame, uint32_t sample) {
    // Only a playing decoder converts on threads: a stopped movie holds none between pictures.
    if (destination_ != nullptr &&
        converter_.ConvertInto(frame, colours_, *destination_, codecUse_ == DecodingUse::playing)) {
        return {nullptr, true};
    }
    if (!converter_.Convert(frame, colours_, size_, &image_)) {
        return {};
    }
    imageSample_ = sample;
    return {&image_, false};
}

// Takes the frames the decoder has ready, up to the one shown from `displayStart` (left in
// frame_): `later` when a later one comes first, as when the wanted sample did not decode.
VideoDecoding::Received VideoDecoding::ReceiveUntil(int64_t displayStart) {
    for (;;) {
        const int result = avcodec_receive_frame(codec_.get(), frame_.get());
        if (result == AVERROR(EAGAIN)) {
            return Received::none;
        }
        if (result == AVERROR(ENOMEM)) {
            throw std::bad_alloc();
        }
        if (result < 0) {
            spent_ = true;
            return Received::end;
        }
        const int64_t shown = frame_->pts;
        if (shown == AV_NOPTS_VALUE) {
            av_frame_unref(frame_.get());
            continue;
        }
        lastOutput_ = shown;
        KeepIfWanted(shown);
        if (shown == displayStart) {
            if (IsDamaged(*frame_)) {
                av_frame_unref(frame_.get());
                return Received::later;
            }
            return Received::frame;
        }
        if (shown > displayStart) {
            av_frame_unref(frame_.get());
            return Received::later;
        }
        av_frame_unref(ready_.get());
        if (codecUse_ == DecodingUse::playing) {
            av_frame_move_ref(ready_.get(), frame_.get());
        } else {
            av_frame_unref(frame_.get());
        }
    }
}

// Hands one sample to the decoder, read straight into the packet's own buffer, on the way to the
// frame shown from `wanted`. False when its bytes cannot be read; a sample the decoder refuses is
// left out, and its frame never comes.
bool VideoDecoding::Feed(const MediaRecord& media, uint32_t number, int64_t wanted) {
    MediaSample sample;
    if (FindSample(media, number, &sample) != noErr) {
        return false;
    }
    if (CheckSampleInReach(media, sample) != noErr ||
        sample.size >
            static_cast<uint32_t>(std::numeric_limits<int>::max()) - AV_INPUT_BUFFER_PADDING_SIZE) {
        return false;
    }
    const uint32_t reference = sample.dataReferenceIndex;
    if (av_new_packet(packet_.get(), static_cast<int>(sample.size)) < 0) {
        throw std::bad_alloc();
    }
    if (ReadMediaBytes(media, reference, sample.offset, sample.size, packet_->data) != noErr) {
        av_packet_unref(packet_.get());
        return false;
    }
    packet_->pts = sample.decodeTime + sample.compositionOffset;
    packet_->dts = sample.decodeTime;
    packet_->duration = sample.duration;
    if (sample.sync) {
        packet_->flags |= AV_PKT_FLAG_KEY;
    }
    // A frame shown before the wanted one matters only when later frames refer to it, so the
    // decoder leaves out those none refers to, unless it is to be kept; the wanted frame and
    // later ones decode whole, as a later picture may continue to them.
    const bool leftOut = packet_->pts < std::min(wanted, wholeFrom_);
    codec_->skip_frame = leftOut ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    const auto [place, added] = inFlight_.emplace(packet_->pts, number);
    if (!added) {
        place->second = 0;
    }
    CountSampleDecoded();
    // The frames ready were all taken before (ReceiveUntil), so the decoder takes the packet or
    // refuses it as damaged; either way the next sample follows.
    const int sent = avcodec_send_packet(codec_.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (sent == AVERROR(ENOMEM)) {
        throw std::bad_alloc();
    }
    return true;
}

// The frame just given out (frame_, shown from `shown`) into the cache when it is in the window
// before the wanted one, or later: a frame given out was decoded whole, so keeping it costs a copy.
void VideoDecoding::KeepIfWanted(int64_t shown) {
    const auto end = inFlight_.upper_bound(shown);
    const auto found = inFlight_.find(shown);
    const uint32_t sample = found == inFlight_.end() ? 0 : found->second;
    // Frames are given out in display order, so those fed before and not given out never come.
    inFlight_.erase(inFlight_.begin(), end);
    if (sample != 0 && shown >= keepFrom_ && !IsDamaged(*frame_)) {
        cache_.Keep(sample, shown, *frame_,
                    codecUse_ == DecodingUse::playing ? FrameCache::Held::reference
                                                      : FrameCache::Held::copy);
    }
}

namespace {

// The media's decoding, made again when its tables changed.
VideoDecoding& DecodingOf(const MediaRecord& media) {
    QuietLibavMessages();
    if (media.videoDecoding == nullptr || !media.videoDecoding->Describes(media)) {
        media.videoDecoding = std::make_shared<VideoDecoding>(media);
    }
    return *media.videoDecoding;
}

}  // namespace

void PrerollVideoFrame(const MediaRecord& media, int64_t mediaTime, DecodingUse use) {
    DecodingOf(media).Preroll(media, mediaTime, use);
}

VideoFrame VideoFrameAt(const MediaRecord& media, int64_t mediaTime, std::optional<ImageSize> size,
                        DecodingUse use, DecodeBudget* budget,
                        const FrameDestination* destination) {
    VideoDecoding& decoding = DecodingOf(media);
    try {
        return decoding.FrameAt(media, mediaTime, size, use, budget, destination);
    } catch (const std::bad_alloc&) {
        // Kept frames only save work: they go before memory runs out for good.
        DropAllFrameCaches();
        decoding.ForgetPosition();
        return decoding.FrameAt(media, mediaTime, size, use, budget, destination);
    }
}

}  // namespace engine
