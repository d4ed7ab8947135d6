#include "platform/engine/video/video_decoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/engine/base/atom_types.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace engine {
namespace {

// ---- The image description and its extension atoms ------------------------------------------

constexpr std::size_t kImageDescriptionSize = 86;
constexpr std::size_t kWidthOffset = 32;
constexpr std::size_t kHeightOffset = 34;
constexpr std::size_t kDepthOffset = 82;
// Frames larger than a graphics world can hold are not drawn.
constexpr int kLargestImageSide = 4095;

uint16_t ReadU16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}
uint32_t ReadU32(const uint8_t* at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

struct ImageDescription {
    OSType format = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
};

std::optional<ImageDescription> ReadImageDescription(const SampleDescriptionEntry& entry) {
    if (entry.bytes.size() < kImageDescriptionSize) {
        return std::nullopt;
    }
    ImageDescription image;
    image.format = entry.format;
    image.width = ReadU16(entry.bytes.data() + kWidthOffset);
    image.height = ReadU16(entry.bytes.data() + kHeightOffset);
    image.depth = ReadU16(entry.bytes.data() + kDepthOffset);
    return image;
}

// The payload of the first extension atom of that type after the image description, as a range
// of the entry's bytes; none when there is none or the atoms do not fit.
struct ByteRange {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
};
std::optional<ByteRange> ExtensionAtom(const SampleDescriptionEntry& entry, OSType type) {
    const std::vector<uint8_t>& bytes = entry.bytes;
    std::size_t at = kImageDescriptionSize;
    // Some writers end the list with a zero word, so fewer than 8 bytes left is its end.
    while (at + 8 <= bytes.size()) {
        const uint32_t size = ReadU32(bytes.data() + at);
        if (size < 8 || size > bytes.size() - at) {
            return std::nullopt;
        }
        if (ReadU32(bytes.data() + at + 4) == type) {
            return ByteRange{bytes.data() + at + 8, size - 8u};
        }
        at += size;
    }
    return std::nullopt;
}

// An MPEG-4 descriptor's tag and length (a length is up to four bytes of 7 bits each).
struct Descriptor {
    uint8_t tag = 0;
    ByteRange body;
};
std::optional<Descriptor> ReadDescriptor(ByteRange* range) {
    if (range->size < 2) {
        return std::nullopt;
    }
    Descriptor descriptor;
    descriptor.tag = range->data[0];
    std::size_t at = 1;
    std::size_t length = 0;
    for (int count = 0;; ++count) {
        if (count == 4 || at >= range->size) {
            return std::nullopt;
        }
        const uint8_t byte = range->data[at++];
        length = length << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    if (length > range->size - at) {
        return std::nullopt;
    }
    descriptor.body = {range->data + at, length};
    range->data += at + length;
    range->size -= at + length;
    return descriptor;
}

// The first descriptor with that tag in the range.
std::optional<ByteRange> FindDescriptor(ByteRange range, uint8_t tag) {
    while (const std::optional<Descriptor> descriptor = ReadDescriptor(&range)) {
        if (descriptor->tag == tag) {
            return descriptor->body;
        }
    }
    return std::nullopt;
}

ByteRange Skip(ByteRange range, std::size_t count) {
    count = std::min(count, range.size);
    return {range.data + count, range.size - count};
}

// What the 'esds' atom says of an MPEG-4 elementary stream: its object type and decoder
// configuration.
struct StreamConfig {
    uint8_t objectType = 0;
    ByteRange decoderSpecific;
};
std::optional<StreamConfig> ReadElementaryStream(const SampleDescriptionEntry& entry) {
    const std::optional<ByteRange> esds = ExtensionAtom(entry, kElementaryStreamDescriptorAtom);
    if (!esds || esds->size < 4) {
        return std::nullopt;
    }
    const std::optional<ByteRange> stream = FindDescriptor(Skip(*esds, 4), 0x03);
    if (!stream || stream->size < 3) {
        return std::nullopt;
    }
    // ES_ID, then flags saying which optional fields follow.
    const uint8_t flags = stream->data[2];
    ByteRange rest = Skip(*stream, 3);
    if (flags & 0x80) {
        rest = Skip(rest, 2);
    }
    if (flags & 0x40) {
        rest = Skip(rest, rest.size > 0 ? 1u + rest.data[0] : 0u);
    }
    if (flags & 0x20) {
        rest = Skip(rest, 2);
    }
    const std::optional<ByteRange> decoderConfig = FindDescriptor(rest, 0x04);
    if (!decoderConfig || decoderConfig->size < 13) {
        return std::nullopt;
    }
    StreamConfig config;
    config.objectType = decoderConfig->data[0];
    if (const std::optional<ByteRange> specific = FindDescriptor(Skip(*decoderConfig, 13), 0x05)) {
        config.decoderSpecific = *specific;
    }
    return config;
}

// ---- Formats ---------------------------------------------------------------------------------

struct FormatRow {
    OSType format;
    AVCodecID codec;
    AVPixelFormat rawPixels;  // for the raw video decoder: the layout of the samples
    OSType configAtom;        // whose payload is the decoder's configuration; 0 for none
};

constexpr FormatRow kFormats[] = {
    {FourCC("avc1"), AV_CODEC_ID_H264, AV_PIX_FMT_NONE, kAvcConfigurationAtom},
    {FourCC("avc3"), AV_CODEC_ID_H264, AV_PIX_FMT_NONE, kAvcConfigurationAtom},
    {FourCC("hvc1"), AV_CODEC_ID_HEVC, AV_PIX_FMT_NONE, kHevcConfigurationAtom},
    {FourCC("hev1"), AV_CODEC_ID_HEVC, AV_PIX_FMT_NONE, kHevcConfigurationAtom},
    {FourCC("mp4v"), AV_CODEC_ID_MPEG4, AV_PIX_FMT_NONE, 0},  // esds
    {FourCC("jpeg"), AV_CODEC_ID_MJPEG, AV_PIX_FMT_NONE, 0},
    {FourCC("mjpa"), AV_CODEC_ID_MJPEG, AV_PIX_FMT_NONE, 0},
    {FourCC("mjpb"), AV_CODEC_ID_MJPEGB, AV_PIX_FMT_NONE, 0},
    {FourCC("png "), AV_CODEC_ID_PNG, AV_PIX_FMT_NONE, 0},
    {FourCC("rle "), AV_CODEC_ID_QTRLE, AV_PIX_FMT_NONE, 0},
    {FourCC("rpza"), AV_CODEC_ID_RPZA, AV_PIX_FMT_NONE, 0},
    {FourCC("smc "), AV_CODEC_ID_SMC, AV_PIX_FMT_NONE, 0},
    {FourCC("cvid"), AV_CODEC_ID_CINEPAK, AV_PIX_FMT_NONE, 0},
    {FourCC("h263"), AV_CODEC_ID_H263, AV_PIX_FMT_NONE, 0},
    {FourCC("s263"), AV_CODEC_ID_H263, AV_PIX_FMT_NONE, 0},
    {FourCC("apco"), AV_CODEC_ID_PRORES, AV_PIX_FMT_NONE, 0},
    {FourCC("apcs"), AV_CODEC_ID_PRORES, AV_PIX_FMT_NONE, 0},
    {FourCC("apcn"), AV_CODEC_ID_PRORES, AV_PIX_FMT_NONE, 0},
    {FourCC("apch"), AV_CODEC_ID_PRORES, AV_PIX_FMT_NONE, 0},
    {FourCC("ap4h"), AV_CODEC_ID_PRORES, AV_PIX_FMT_NONE, 0},
    {FourCC("ap4x"), AV_CODEC_ID_PRORES, AV_PIX_FMT_NONE, 0},
    {FourCC("dvc "), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE, 0},
    {FourCC("dvcp"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE, 0},
    {FourCC("dv5n"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE, 0},
    {FourCC("dv5p"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE, 0},
    {FourCC("mp1v"), AV_CODEC_ID_MPEG1VIDEO, AV_PIX_FMT_NONE, 0},
    {FourCC("mp2v"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_NONE, 0},
    // Uncompressed Y'CbCr and RGB layouts; 'raw ' of depth 24 and 32 is drawn without libav.
    {FourCC("2vuy"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_UYVY422, 0},
    {FourCC("yuvs"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUYV422, 0},
    {FourCC("yuv2"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUYV422, 0},  // signed chroma: by its tag
    {FourCC("raw "), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_NONE, 0},     // depth 16 only
    {FourCC("v210"), AV_CODEC_ID_V210, AV_PIX_FMT_NONE, 0},
    {FourCC("v308"), AV_CODEC_ID_V308, AV_PIX_FMT_NONE, 0},
    {FourCC("v408"), AV_CODEC_ID_V408, AV_PIX_FMT_NONE, 0},
    {FourCC("v410"), AV_CODEC_ID_V410, AV_PIX_FMT_NONE, 0},
    {FourCC("r210"), AV_CODEC_ID_R210, AV_PIX_FMT_NONE, 0},
    {FourCC("R10k"), AV_CODEC_ID_R10K, AV_PIX_FMT_NONE, 0},
};

const FormatRow* FormatOf(OSType format) {
    for (const FormatRow& row : kFormats) {
        if (row.format == format) {
            return &row;
        }
    }
    return nullptr;
}

// MPEG-4 systems' object types for the video an 'mp4v' entry may carry.
AVCodecID CodecOfObjectType(uint8_t objectType) {
    switch (objectType) {
        case 0x20:
            return AV_CODEC_ID_MPEG4;
        case 0x21:
            return AV_CODEC_ID_H264;
        case 0x60:
        case 0x61:
        case 0x62:
        case 0x63:
        case 0x64:
        case 0x65:
            return AV_CODEC_ID_MPEG2VIDEO;
        case 0x6A:
            return AV_CODEC_ID_MPEG1VIDEO;
        case 0x6C:
            return AV_CODEC_ID_MJPEG;
        default:
            return AV_CODEC_ID_MPEG4;
    }
}

// 'raw ' of depth 16 (5 bits each of R, G, B) goes to libavcodec; the engine decodes depths 24
// and 32 itself, and no other depth is drawn.
bool DecodedWithoutLibav(const ImageDescription& image) {
    return image.format == FourCC("raw ") && image.depth != 16;
}

// ---- Colours ---------------------------------------------------------------------------------

// The 'colr' atom's matrix and range, where it gives them.
struct FileColours {
    std::optional<int> matrix;  // ISO/IEC 23091-2 matrix coefficients
    std::optional<bool> fullRange;
};
FileColours ReadColours(const SampleDescriptionEntry& entry) {
    FileColours colours;
    const std::optional<ByteRange> colr = ExtensionAtom(entry, kColourAtom);
    if (!colr || colr->size < 10) {
        return colours;
    }
    const OSType kind = ReadU32(colr->data);
    if (kind != FourCC("nclc") && kind != FourCC("nclx")) {
        return colours;  // an ICC profile says nothing of the matrix
    }
    colours.matrix = ReadU16(colr->data + 8);
    if (kind == FourCC("nclx") && colr->size >= 11) {
        colours.fullRange = (colr->data[10] & 0x80) != 0;
    }
    return colours;
}

// swscale's coefficient table for a matrix code; none for codes it has no table for.
std::optional<int> SwscaleMatrix(int matrix) {
    switch (matrix) {
        case AVCOL_SPC_BT709:
            return SWS_CS_ITU709;
        case AVCOL_SPC_FCC:
            return SWS_CS_FCC;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
            return SWS_CS_ITU601;
        case AVCOL_SPC_SMPTE240M:
            return SWS_CS_SMPTE240M;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return SWS_CS_BT2020;
        default:
            return std::nullopt;
    }
}

// The full-range JPEG layouts and the same layouts without the range.
constexpr std::pair<AVPixelFormat, AVPixelFormat> kJpegFormats[] = {
    {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P}, {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
    {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P}, {AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P},
    {AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUV411P},
};

bool IsJpegPixelFormat(AVPixelFormat format) {
    return std::any_of(std::begin(kJpegFormats), std::end(kJpegFormats),
                       [format](const auto& pair) { return pair.first == format; });
}

AVPixelFormat WithoutJpegRange(AVPixelFormat format) {
    for (const auto& [jpeg, plain] : kJpegFormats) {
        if (jpeg == format) {
            return plain;
        }
    }
    return format;
}

struct ColourDetails {
    int matrix = SWS_CS_ITU601;
    bool fullRange = false;
    friend bool operator==(const ColourDetails& a, const ColourDetails& b) {
        return a.matrix == b.matrix && a.fullRange == b.fullRange;
    }
};

ColourDetails ColoursOf(const FileColours& file, const AVFrame& frame) {
    ColourDetails details;
    const bool high = frame.width >= 1280 || frame.height > 576;
    details.matrix = high ? SWS_CS_ITU709 : SWS_CS_ITU601;
    if (const std::optional<int> stream = SwscaleMatrix(frame.colorspace)) {
        details.matrix = *stream;
    }
    if (file.matrix) {
        if (const std::optional<int> given = SwscaleMatrix(*file.matrix)) {
            details.matrix = *given;
        }
    }
    const auto format = static_cast<AVPixelFormat>(frame.format);
    details.fullRange = frame.color_range == AVCOL_RANGE_JPEG || IsJpegPixelFormat(format);
    if (file.fullRange) {
        details.fullRange = *file.fullRange;
    }
    return details;
}

// ---- libav's records, owned ------------------------------------------------------------------

struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFree {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Scaler = std::unique_ptr<SwsContext, ScalerFree>;

void ThrowIfNull(const void* pointer) {
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
}

// libavcodec keeps four-character codes with their first character in the low byte.
uint32_t LibavTag(OSType format) {
    return (format >> 24 & 0xFF) | (format >> 8 & 0xFF00) | (format << 8 & 0xFF0000) |
           (format << 24 & 0xFF000000u);
}

// A decoder opened for one sample description; null when libavcodec has none for it.
CodecContext OpenDecoder(const SampleDescriptionEntry& entry, const ImageDescription& image,
                         TimeScale timeScale) {
    const FormatRow* row = FormatOf(entry.format);
    if (row == nullptr) {
        return nullptr;
    }
    AVCodecID codecId = row->codec;
    ByteRange config;
    if (row->configAtom != 0) {
        const std::optional<ByteRange> atom = ExtensionAtom(entry, row->configAtom);
        if (!atom) {
            return nullptr;
        }
        config = *atom;
    } else if (entry.format == FourCC("mp4v")) {
        const std::optional<StreamConfig> stream = ReadElementaryStream(entry);
        if (stream) {
            codecId = CodecOfObjectType(stream->objectType);
            config = stream->decoderSpecific;
        }
    }
    const AVCodec* codec = avcodec_find_decoder(codecId);
    if (codec == nullptr) {
        return nullptr;
    }
    CodecContext context(avcodec_alloc_context3(codec));
    ThrowIfNull(context.get());
    context->codec_tag = LibavTag(entry.format);
    context->width = image.width;
    context->height = image.height;
    context->bits_per_coded_sample = image.depth;
    context->pkt_timebase = AVRational{1, timeScale};
    // One thread: frame threads would hold back frames, and each picture wants its frame soon.
    context->thread_count = 1;
    if (row->rawPixels != AV_PIX_FMT_NONE) {
        context->pix_fmt = row->rawPixels;
    }
    if (config.size > 0) {
        context->extradata =
            static_cast<uint8_t*>(av_mallocz(config.size + AV_INPUT_BUFFER_PADDING_SIZE));
        ThrowIfNull(context->extradata);
        std::memcpy(context->extradata, config.data, config.size);
        context->extradata_size = static_cast<int>(config.size);
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    return context;
}

}  // namespace

// ---- The media's decoder ---------------------------------------------------------------------

// Finds samples through the sample tables, never a list of every sample: a file may claim more
// samples than memory holds.
class VideoDecoding {
  public:
    explicit VideoDecoding(const MediaRecord& media);

    // False once the media's tables are no longer those the decoder was made for.
    [[nodiscard]] bool Describes(const MediaRecord& media) const;

    [[nodiscard]] const DecodedImage* FrameAt(const MediaRecord& media, int64_t mediaTime,
                                              std::optional<ImageSize> size);

  private:
    [[nodiscard]] std::optional<MediaSample> DisplayedAt(const MediaRecord& media,
                                                         int64_t mediaTime) const;
    [[nodiscard]] uint32_t DecodeStartFor(const MediaRecord& media,
                                          const MediaSample& target) const;
    [[nodiscard]] const DecodedImage* UncompressedFrame(const MediaRecord& media,
                                                        const MediaSample& target);
    [[nodiscard]] bool UseDecoderFor(const MediaRecord& media, uint32_t descriptionIndex);
    [[nodiscard]] bool CanContinueTo(const MediaSample& target, uint32_t start) const;
    void Restart(uint32_t start);
    [[nodiscard]] const DecodedImage* DecodeTo(const MediaRecord& media, const MediaSample& target);
    enum class Received { frame, later, none, end };
    [[nodiscard]] Received ReceiveUntil(int64_t displayStart);
    [[nodiscard]] bool Feed(const MediaRecord& media, uint32_t number, int64_t wanted);
    [[nodiscard]] bool Convert(const AVFrame& frame);

    // What the tables were when the decoder was made.
    uint32_t sampleCount_;
    std::size_t timeRuns_;
    std::size_t offsetRuns_;
    std::size_t chunkRuns_;
    std::size_t syncCount_;
    std::size_t descriptionCount_;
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
    FileColours colours_;
    uint32_t runStart_ = 0;
    uint32_t nextToFeed_ = 0;
    bool draining_ = false;
    int64_t lastOutput_ = std::numeric_limits<int64_t>::min();
    Frame frame_;
    Packet packet_;

    Scaler scaler_;
    ColourDetails scalerColours_;
    DecodedImage image_;
    std::vector<uint8_t> scaled_;          // swscale's output, rows padded as it may write them
    uint32_t imageSample_ = 0;             // the sample image_ shows; 0 for none
    std::optional<ImageSize> imageAsked_;  // the size image_ was asked for
    std::vector<uint8_t> bytes_;           // uncompressed samples, read here
    std::optional<ImageSize> size_;        // what frames are converted to; none for their own size
};

VideoDecoding::VideoDecoding(const MediaRecord& media)
    : sampleCount_(media.samples.sampleCount),
      timeRuns_(media.samples.timeToSample.size()),
      offsetRuns_(media.samples.compositionOffsets.size()),
      chunkRuns_(media.samples.sampleToChunk.size()),
      syncCount_(media.samples.syncSamples ? media.samples.syncSamples->size() : 0),
      descriptionCount_(media.sampleDescriptions.size()),
      decodeDuration_(SampleTableDuration(media.samples)),
      frame_(av_frame_alloc()),
      packet_(av_packet_alloc()) {
    ThrowIfNull(frame_.get());
    ThrowIfNull(packet_.get());
    bool first = true;
    for (const CompositionOffsetRun& run : media.samples.compositionOffsets) {
        leastOffset_ = first ? run.offset : std::min<int64_t>(leastOffset_, run.offset);
        greatestOffset_ = first ? run.offset : std::max<int64_t>(greatestOffset_, run.offset);
        first = false;
    }
}

bool VideoDecoding::Describes(const MediaRecord& media) const {
    const SampleTable& table = media.samples;
    return sampleCount_ == table.sampleCount && timeRuns_ == table.timeToSample.size() &&
           offsetRuns_ == table.compositionOffsets.size() &&
           chunkRuns_ == table.sampleToChunk.size() &&
           syncCount_ == (table.syncSamples ? table.syncSamples->size() : 0) &&
           descriptionCount_ == media.sampleDescriptions.size();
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

// The sync sample at or before the target in decode order; one further back when the target is
// shown before that sync sample (an open group of pictures refers to the one before).
uint32_t VideoDecoding::DecodeStartFor(const MediaRecord& media, const MediaSample& target) const {
    if (!media.samples.syncSamples) {
        return target.number;
    }
    const std::vector<uint32_t>& syncs = *media.samples.syncSamples;
    auto sync = std::upper_bound(syncs.begin(), syncs.end(), target.number);
    if (sync == syncs.begin()) {
        return 1;
    }
    --sync;
    MediaSample key;
    if (sync != syncs.begin() && FindSample(media, *sync, &key) == noErr &&
        target.decodeTime + target.compositionOffset < key.decodeTime + key.compositionOffset) {
        --sync;
    }
    return *sync;
}

const DecodedImage* VideoDecoding::FrameAt(const MediaRecord& media, int64_t mediaTime,
                                           std::optional<ImageSize> size) {
    const std::optional<MediaSample> target = DisplayedAt(media, mediaTime);
    if (!target) {
        return nullptr;
    }
    const bool sameSize =
        imageAsked_.has_value() == size.has_value() &&
        (!size || (imageAsked_->width == size->width && imageAsked_->height == size->height));
    if (imageSample_ == target->number && sameSize) {
        return &image_;
    }
    size_ = size;
    imageAsked_ = size;
    imageSample_ = 0;
    const uint32_t descriptionIndex = target->descriptionIndex;
    if (descriptionIndex == 0 || descriptionIndex > media.sampleDescriptions.size()) {
        return nullptr;
    }
    const std::optional<ImageDescription> image =
        ReadImageDescription(media.sampleDescriptions[descriptionIndex - 1]);
    if (!image || image->width <= 0 || image->height <= 0 || image->width > kLargestImageSide ||
        image->height > kLargestImageSide) {
        return nullptr;
    }
    if (DecodedWithoutLibav(*image)) {
        return UncompressedFrame(media, *target);
    }
    if (!UseDecoderFor(media, descriptionIndex)) {
        return nullptr;
    }
    const uint32_t start = DecodeStartFor(media, *target);
    if (!CanContinueTo(*target, start)) {
        Restart(start);
    }
    return DecodeTo(media, *target);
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

// Opens the decoder for that description unless it is the one open.
bool VideoDecoding::UseDecoderFor(const MediaRecord& media, uint32_t descriptionIndex) {
    const SampleDescriptionEntry& entry = media.sampleDescriptions[descriptionIndex - 1];
    if (codecDescription_ == descriptionIndex && codecEntry_ == entry.bytes) {
        return !codecFailed_;
    }
    codec_.reset();
    imageSample_ = 0;
    codecDescription_ = descriptionIndex;
    codecEntry_ = entry.bytes;
    const std::optional<ImageDescription> image = ReadImageDescription(entry);
    codec_ = image ? OpenDecoder(entry, *image, media.timeScale) : nullptr;
    codecFailed_ = codec_ == nullptr;
    colours_ = ReadColours(entry);
    // Nothing fed yet: the first picture starts a run.
    draining_ = true;
    return !codecFailed_;
}

// Whether the decoder, as it is, reaches the target: it was fed from a sync sample no later than
// the target's, the target's frame has not gone by, and no later sync sample is nearer.
bool VideoDecoding::CanContinueTo(const MediaSample& target, uint32_t start) const {
    if (draining_ || start < runStart_ || start > nextToFeed_) {
        return false;
    }
    return target.decodeTime + target.compositionOffset > lastOutput_;
}

void VideoDecoding::Restart(uint32_t start) {
    avcodec_flush_buffers(codec_.get());
    draining_ = false;
    runStart_ = nextToFeed_ = start;
    lastOutput_ = std::numeric_limits<int64_t>::min();
}

const DecodedImage* VideoDecoding::DecodeTo(const MediaRecord& media, const MediaSample& target) {
    // Reordering holds back at most 16 frames in the formats decoded here; a frame not out by
    // then was lost to damage.
    constexpr uint32_t kMostHeldBack = 16;
    const int64_t wanted = target.decodeTime + target.compositionOffset;
    for (;;) {
        switch (ReceiveUntil(wanted)) {
            case Received::frame: {
                const bool converted = Convert(*frame_);
                av_frame_unref(frame_.get());
                if (!converted) {
                    return nullptr;
                }
                imageSample_ = target.number;
                return &image_;
            }
            case Received::later:
            case Received::end:
                return nullptr;
            case Received::none:
                break;
        }
        if (nextToFeed_ <= sampleCount_ && nextToFeed_ <= uint64_t{target.number} + kMostHeldBack) {
            if (!Feed(media, nextToFeed_, wanted)) {
                // The decoder is short of a sample it needs: start again next time.
                draining_ = true;
                return nullptr;
            }
            ++nextToFeed_;
        } else if (nextToFeed_ > sampleCount_ && !draining_) {
            avcodec_send_packet(codec_.get(), nullptr);
            draining_ = true;
        } else {
            return nullptr;
        }
    }
}

// Takes the frames the decoder has ready, up to the one shown from `displayStart` (left in
// frame_): `later` when a later one comes first, as when the wanted sample did not decode.
VideoDecoding::Received VideoDecoding::ReceiveUntil(int64_t displayStart) {
    for (;;) {
        const int result = avcodec_receive_frame(codec_.get(), frame_.get());
        if (result == AVERROR(EAGAIN)) {
            return Received::none;
        }
        if (result < 0) {
            return Received::end;
        }
        const int64_t shown = frame_->pts;
        if (shown == AV_NOPTS_VALUE) {
            av_frame_unref(frame_.get());
            continue;
        }
        lastOutput_ = shown;
        if (shown == displayStart) {
            const bool damaged =
                (frame_->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame_->decode_error_flags != 0;
            if (damaged) {
                av_frame_unref(frame_.get());
                return Received::later;
            }
            return Received::frame;
        }
        av_frame_unref(frame_.get());
        if (shown > displayStart) {
            return Received::later;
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
    const uint32_t reference = sample.dataReferenceIndex;
    if (reference == 0 || reference > media.dataReferences.size()) {
        return false;
    }
    // The size comes from the file: check that the bytes are there before making room for them.
    const DataReference& data = media.dataReferences[reference - 1];
    const uint64_t available = data.kind == DataReference::Kind::memory ? data.memoryBytes.size()
                               : data.file != nullptr                   ? data.file->Size()
                                                                        : 0;
    if (sample.offset > available || sample.size > available - sample.offset ||
        sample.size >
            static_cast<uint32_t>(std::numeric_limits<int>::max()) - AV_INPUT_BUFFER_PADDING_SIZE) {
        return false;
    }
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
    // decoder leaves out those none refers to; the wanted frame and later ones decode whole, as
    // a later picture may continue to them.
    codec_->skip_frame = packet_->pts < wanted ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    CountSampleDecoded();
    // The frames ready were all taken before (ReceiveUntil), so the decoder takes the packet or
    // refuses it as damaged; either way the next sample follows.
    avcodec_send_packet(codec_.get(), packet_.get());
    av_packet_unref(packet_.get());
    return true;
}

constexpr std::size_t kScaledRowAlignment = 64;

// The frame as 0xAARRGGBB pixels in image_, at its own size.
bool VideoDecoding::Convert(const AVFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0 || frame.width > kLargestImageSide ||
        frame.height > kLargestImageSide) {
        return false;
    }
    const ImageSize out = size_.value_or(ImageSize{frame.width, frame.height});
    // The range is set below, so the JPEG formats go in as their plain counterparts.
    const AVPixelFormat format = WithoutJpegRange(static_cast<AVPixelFormat>(frame.format));
    SwsContext* const previous = scaler_.release();
    SwsContext* const scaler =
        sws_getCachedContext(previous, frame.width, frame.height, format, out.width, out.height,
                             AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr);
    const bool made = scaler != previous;
    scaler_.reset(scaler);
    if (scaler == nullptr) {
        return false;
    }
    const ColourDetails colours = ColoursOf(colours_, frame);
    if (made || !(colours == scalerColours_)) {
        // RGB sources have no matrix, and swscale says so; their pixels convert all the same.
        const int* coefficients = sws_getCoefficients(colours.matrix);
        sws_setColorspaceDetails(scaler, coefficients, colours.fullRange ? 1 : 0, coefficients, 1,
                                 0, 1 << 16, 1 << 16);
        scalerColours_ = colours;
    }
    // swscale's vector code writes whole blocks of pixels, past the end of a row whose width is
    // not a multiple of them, so it gets rows aligned and padded, and one row more.
    const std::size_t rowBytes = static_cast<std::size_t>(out.width) * 4;
    const std::size_t stride =
        (rowBytes + kScaledRowAlignment - 1) / kScaledRowAlignment * kScaledRowAlignment;
    scaled_.resize(stride * (static_cast<std::size_t>(out.height) + 1) + kScaledRowAlignment);
    const std::size_t misalignment =
        reinterpret_cast<uintptr_t>(scaled_.data()) % kScaledRowAlignment;
    uint8_t* const first =
        scaled_.data() + (misalignment == 0 ? 0 : kScaledRowAlignment - misalignment);
    uint8_t* planes[4] = {first, nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(stride), 0, 0, 0};
    const int rows =
        sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, strides);
    if (rows != out.height) {
        return false;
    }
    image_.width = out.width;
    image_.height = out.height;
    image_.pixels.resize(static_cast<std::size_t>(out.width) *
                         static_cast<std::size_t>(out.height));
    for (int row = 0; row < out.height; ++row) {
        std::memcpy(image_.pixels.data() + static_cast<std::size_t>(row) * out.width,
                    first + static_cast<std::size_t>(row) * stride, rowBytes);
    }
    return true;
}

const DecodedImage* VideoFrameAt(const MediaRecord& media, int64_t mediaTime,
                                 std::optional<ImageSize> size) {
    // The engine reports a frame it cannot decode by drawing nothing, as QuickTime does; the
    // decoders' own messages about damaged samples would only be noise.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)quiet;
    if (media.videoDecoding == nullptr || !media.videoDecoding->Describes(media)) {
        media.videoDecoding = std::make_shared<VideoDecoding>(media);
    }
    return media.videoDecoding->FrameAt(media, mediaTime, size);
}

}  // namespace engine
