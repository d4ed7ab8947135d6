#include "platform/engine/video/frame_conversion.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "platform/engine/base/atom_reader.h"
#include "platform/engine/base/atom_types.h"
#include "platform/engine/model/sample_descriptions.h"
#include "platform/engine/quickdraw/gworlds.h"
#include "platform/engine/video/decoding_threads.h"
#include "platform/engine/video/yuv_to_argb.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace engine {
namespace {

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

constexpr std::size_t kScaledRowAlignment = 64;

// Images whose rows are a whole number of swscale's blocks long, in an even number of rows, are
// converted straight into their own pixels: swscale writes nothing past them.
bool ScalesInPlace(ImageSize out) {
    return static_cast<std::size_t>(out.width) * 4 % kScaledRowAlignment == 0 &&
           out.height % 2 == 0;
}

}  // namespace

FileColours ReadColours(const SampleDescriptionEntry& entry) {
    FileColours colours;
    const std::optional<Atom> colr = FindExtensionAtom(entry, kColourAtom);
    if (!colr) {
        return colours;
    }
    FieldReader reader(*colr);
    const OSType kind = reader.U32();
    reader.Skip(4);  // primaries and transfer function
    const uint16_t matrix = reader.U16();
    if (reader.Failed() || (kind != FourCC("nclc") && kind != FourCC("nclx"))) {
        return colours;  // an ICC profile says nothing of the matrix
    }
    colours.matrix = matrix;
    const uint8_t rangeByte = reader.U8();
    if (kind == FourCC("nclx") && !reader.Failed()) {
        colours.fullRange = (rangeByte & 0x80) != 0;
    }
    return colours;
}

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

namespace {

// swscale's context keeps its colours until told otherwise.
void ApplyColours(SwsContext* scaler, const ColourDetails& colours) {
    // RGB sources have no matrix, and swscale says so; their pixels convert all the same.
    const int* coefficients = sws_getCoefficients(colours.matrix);
    sws_setColorspaceDetails(scaler, coefficients, colours.fullRange ? 1 : 0, coefficients, 1, 0,
                             1 << 16, 1 << 16);
}

}  // namespace

namespace {

// Frames this large convert in slices on several threads: a 4K frame takes longer on one than
// a frame's duration leaves beside decoding and drawing.
constexpr int64_t kLeastThreadedPixels = 1280 * 720;

Scaler NewScaler(int width, int height, AVPixelFormat format, ImageSize out,
                 AVPixelFormat outFormat) {
    Scaler scaler(sws_alloc_context());
    ThrowIfNull(scaler.get());
    const int64_t pixels = int64_t{out.width} * out.height;
    const int threads = pixels >= kLeastThreadedPixels ? FrameThreadCount() : 1;
    const std::pair<const char*, int64_t> options[] = {
        {"srcw", width},
        {"srch", height},
        {"src_format", format},
        {"dstw", out.width},
        {"dsth", out.height},
        {"dst_format", outFormat},
        {"sws_flags", SWS_BICUBIC},
        {"threads", threads},
    };
    for (const auto& [name, value] : options) {
        if (av_opt_set_int(scaler.get(), name, value, 0) < 0) {
            return nullptr;
        }
    }
    if (sws_init_context(scaler.get(), nullptr, nullptr) < 0) {
        return nullptr;
    }
    return scaler;
}

void KeepBuffer(void*, uint8_t*) {}

}  // namespace

SwsContext* FrameConverter::ScalerFor(const ScalerShape& shape) {
    if (scaler_ == nullptr || !(shape == scalerShape_)) {
        scaler_ = NewScaler(shape.width, shape.height, shape.format, shape.out, shape.outFormat);
        scalerShape_ = shape;
    }
    return scaler_.get();
}

// swscale's threads work only through its frame calls, so the rows go in as a frame's buffer,
// which swscale does not own, and the source as a frame of the format the context was made for.
bool FrameConverter::Scale(SwsContext* scaler, const AVFrame& frame, AVPixelFormat format,
                           uint8_t* rows, int stride, ImageSize out, AVPixelFormat outFormat) {
    Frame source(av_frame_alloc());
    Frame target(av_frame_alloc());
    ThrowIfNull(source.get());
    ThrowIfNull(target.get());
    if (av_frame_ref(source.get(), &frame) < 0) {
        throw std::bad_alloc();
    }
    source->format = format;
    target->format = outFormat;
    target->width = out.width;
    target->height = out.height;
    target->data[0] = rows;
    target->linesize[0] = stride;
    target->buf[0] = av_buffer_create(rows, stride * out.height, KeepBuffer, nullptr, 0);
    ThrowIfNull(target->buf[0]);
    return sws_scale_frame(scaler, target.get(), source.get()) >= 0;
}

// The context for converting the frame to `out` in `outFormat`, its colours applied; null when
// swscale has none. `format` is the frame's layout as the context takes it.
SwsContext* FrameConverter::PreparedScaler(const AVFrame& frame, const FileColours& fileColours,
                                           ImageSize out, AVPixelFormat outFormat,
                                           AVPixelFormat* format) {
    // The range is set below, so the JPEG formats go in as their plain counterparts.
    *format = WithoutJpegRange(static_cast<AVPixelFormat>(frame.format));
    SwsContext* const scaler = ScalerFor({frame.width, frame.height, *format, out, outFormat});
    if (scaler != nullptr) {
        // Every frame, whatever the context converted before: a setting that did not change
        // costs swscale nothing.
        ApplyColours(scaler, ColoursOf(fileColours, frame));
    }
    return scaler;
}

bool FrameConverter::ConvertInto(const AVFrame& frame, const FileColours& fileColours,
                                 const FrameDestination& destination, bool banded) {
    const AVPixFmtDescriptor* layout =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (!FitsAGWorld(frame.width, frame.height) || layout == nullptr ||
        (layout->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 || !ScalesInPlace(destination.size) ||
        destination.rowBytes % static_cast<int32_t>(kScaledRowAlignment) != 0 ||
        reinterpret_cast<uintptr_t>(destination.pixels) % kScaledRowAlignment != 0) {
        return false;
    }
    if (ConvertsYuv420ToArgb(frame, destination)) {
        if (banded && bands_ == nullptr) {
            bands_ = std::make_unique<RowBands>();
        } else if (!banded) {
            bands_.reset();
        }
        ConvertYuv420ToArgb(frame, ColoursOf(fileColours, frame), destination, bands_.get());
        return true;
    }
    AVPixelFormat format = AV_PIX_FMT_NONE;
    // A, R, G, B in memory order, as the target keeps them; opaque, since the frame has no alpha.
    SwsContext* const scaler =
        PreparedScaler(frame, fileColours, destination.size, AV_PIX_FMT_ARGB, &format);
    return scaler != nullptr && Scale(scaler, frame, format, destination.pixels,
                                      destination.rowBytes, destination.size, AV_PIX_FMT_ARGB);
}

bool FrameConverter::Convert(const AVFrame& frame, const FileColours& fileColours,
                             std::optional<ImageSize> size, DecodedImage* image) {
    if (!FitsAGWorld(frame.width, frame.height)) {
        return false;
    }
    const ImageSize out = size.value_or(ImageSize{frame.width, frame.height});
    AVPixelFormat format = AV_PIX_FMT_NONE;
    SwsContext* const scaler = PreparedScaler(frame, fileColours, out, AV_PIX_FMT_RGB32, &format);
    if (scaler == nullptr) {
        return false;
    }
    image->width = out.width;
    image->height = out.height;
    const std::size_t rowBytes = static_cast<std::size_t>(out.width) * 4;
    image->pixels.resize(static_cast<std::size_t>(out.width) *
                         static_cast<std::size_t>(out.height));
    if (ScalesInPlace(out)) {
        return Scale(scaler, frame, format, reinterpret_cast<uint8_t*>(image->pixels.data()),
                     static_cast<int>(rowBytes), out);
    }
    // swscale's vector code writes whole blocks of pixels, past the end of a row whose width is
    // not a multiple of them, so other images go through rows aligned and padded, and one row
    // more.
    const std::size_t stride =
        (rowBytes + kScaledRowAlignment - 1) / kScaledRowAlignment * kScaledRowAlignment;
    rows_.resize(stride * (static_cast<std::size_t>(out.height) + 1) + kScaledRowAlignment);
    const std::size_t misalignment =
        reinterpret_cast<uintptr_t>(rows_.data()) % kScaledRowAlignment;
    uint8_t* const first =
        rows_.data() + (misalignment == 0 ? 0 : kScaledRowAlignment - misalignment);
    if (!Scale(scaler, frame, format, first, static_cast<int>(stride), out)) {
        return false;
    }
    for (int row = 0; row < out.height; ++row) {
        std::memcpy(image->pixels.data() + static_cast<std::size_t>(row) * out.width,
                    first + static_cast<std::size_t>(row) * stride, rowBytes);
    }
    return true;
}

}  // namespace engine
