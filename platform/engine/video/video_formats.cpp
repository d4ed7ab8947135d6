#include "platform/engine/video/video_formats.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/engine/base/atom_types.h"
#include "platform/engine/model/mpeg4_descriptors.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace engine {
namespace {

// The payload of the description's first extension atom of that type.
std::optional<ByteSpan> ExtensionPayload(const SampleDescriptionEntry& entry, OSType type) {
    const std::optional<Atom> atom = FindExtensionAtom(entry, type);
    if (!atom) {
        return std::nullopt;
    }
    return ByteSpan{atom->Payload(), atom->PayloadSize()};
}

// What the 'esds' atom says of an MPEG-4 elementary stream: its object type and decoder
// configuration.
struct StreamConfig {
    uint8_t objectType = 0;
    ByteSpan decoderSpecific;
};
std::optional<StreamConfig> ReadElementaryStream(const SampleDescriptionEntry& entry) {
    const std::optional<ByteSpan> esds = ExtensionPayload(entry, kElementaryStreamDescriptorAtom);
    if (!esds || esds->size < 4) {
        return std::nullopt;
    }
    const std::optional<ByteSpan> stream = FindDescriptor(SkipBytes(*esds, 4), 0x03);
    if (!stream || stream->size < 3) {
        return std::nullopt;
    }
    // ES_ID, then flags saying which optional fields follow.
    const uint8_t flags = stream->data[2];
    ByteSpan rest = SkipBytes(*stream, 3);
    if (flags & 0x80) {
        rest = SkipBytes(rest, 2);
    }
    if (flags & 0x40) {
        rest = SkipBytes(rest, rest.size > 0 ? 1u + rest.data[0] : 0u);
    }
    if (flags & 0x20) {
        rest = SkipBytes(rest, 2);
    }
    const std::optional<ByteSpan> decoderConfig = FindDescriptor(rest, 0x04);
    if (!decoderConfig || decoderConfig->size < 13) {
        return std::nullopt;
    }
    StreamConfig config;
    config.objectType = decoderConfig->data[0];
    if (const std::optional<ByteSpan> specific =
            FindDescriptor(SkipBytes(*decoderConfig, 13), 0x05)) {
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
    {FourCC("m2v1"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_NONE, 0},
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

// libavcodec keeps four-character codes with their first character in the low byte.
uint32_t LibavTag(OSType format) {
    return (format >> 24 & 0xFF) | (format >> 8 & 0xFF00) | (format << 8 & 0xFF0000) |
           (format << 24 & 0xFF000000u);
}

}  // namespace

bool DecodedWithoutLibav(const ImageFields& image) {
    return image.format == FourCC("raw ") && image.depth != 16;
}

CodecContext OpenDecoder(const SampleDescriptionEntry& entry, const ImageFields& image,
                         TimeScale timeScale, DecodingUse use) {
    const FormatRow* row = FormatOf(entry.format);
    if (row == nullptr) {
        return nullptr;
    }
    AVCodecID codecId = row->codec;
    ByteSpan config;
    if (row->configAtom != 0) {
        const std::optional<ByteSpan> atom = ExtensionPayload(entry, row->configAtom);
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
    SetDecoderThreads(context.get(), use);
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

}  // namespace engine
