#include "platform/engine/video/frame_conversion.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/engine/base/atom_reader.h"
#include "platform/engine/base/atom_types.h"
#include "platform/engine/model/sample_descriptions.h"
#include "platform/engine/quickdraw/gworlds.h"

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

SwsContext* FrameConverter::ScalerFor(const ScalerShape& shape) {
    if (scaler_ == nullptr || !(shape == scalerShape_)) {
        scaler_.reset(sws_getContext(shape.width, shape.height, shape.format, shape.out.width,
                                     shape.out.height, AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr,
                                     nullptr, nullptr));
        scalerShape_ = shape;
    }
    return scaler_.get();
}

bool FrameConverter::Convert(const AVFrame& frame, const FileColours& fileColours,
                             std::optional<ImageSize> size, DecodedImage* image) {
    if (!FitsAGWorld(frame.width, frame.height)) {
        return false;
    }
    const ImageSize out = size.value_or(ImageSize{frame.width, frame.height});
    // The range is set below, so the JPEG formats go in as their plain counterparts.
    const AVPixelFormat format = WithoutJpegRange(static_cast<AVPixelFormat>(frame.format));
    SwsContext* const scaler = ScalerFor({frame.width, frame.height, format, out});
    if (scaler == nullptr) {
        return false;
    }
    // Every frame, whatever the context converted before: a setting that did not change costs
    // swscale nothing.
    ApplyColours(scaler, ColoursOf(fileColours, frame));
    // swscale's vector code writes whole blocks of pixels, past the end of a row whose width is
    // not a multiple of them, so it gets rows aligned and padded, and one row more.
    const std::size_t rowBytes = static_cast<std::size_t>(out.width) * 4;
    const std::size_t stride =
        (rowBytes + kScaledRowAlignment - 1) / kScaledRowAlignment * kScaledRowAlignment;
    rows_.resize(stride * (static_cast<std::size_t>(out.height) + 1) + kScaledRowAlignment);
    const std::size_t misalignment =
        reinterpret_cast<uintptr_t>(rows_.data()) % kScaledRowAlignment;
    uint8_t* const first =
        rows_.data() + (misalignment == 0 ? 0 : kScaledRowAlignment - misalignment);
    uint8_t* planes[4] = {first, nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(stride), 0, 0, 0};
    const int rows =
        sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, strides);
    if (rows != out.height) {
        return false;
    }
    image->width = out.width;
    image->height = out.height;
    image->pixels.resize(static_cast<std::size_t>(out.width) *
                         static_cast<std::size_t>(out.height));
    for (int row = 0; row < out.height; ++row) {
        std::memcpy(image->pixels.data() + static_cast<std::size_t>(row) * out.width,
                    first + static_cast<std::size_t>(row) * stride, rowBytes);
    }
    return true;
}

}  // namespace engine
