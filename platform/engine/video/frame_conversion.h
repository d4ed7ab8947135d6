// Decoded frames into 0xAARRGGBB images through swscale, and the colours they are converted with:
// the matrix and range of the 'colr' atom ('nclc', or 'nclx' with its full-range bit); else what
// the decoder reports from the stream; else BT.601 below HD sizes and BT.709 from them, in limited
// range (full for JPEG's own formats). Alpha is 0xFF where the format has none. The choice of
// colours is pure, so that it is tested without decoding.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/base/libav_records.h"
#include "platform/engine/model/movie_model.h"
#include "platform/engine/video/frame_rendering.h"
#include "platform/engine/video/row_bands.h"

namespace engine {

// The 'colr' atom's matrix and range, where it gives them.
struct FileColours {
    std::optional<int> matrix;  // ISO/IEC 23091-2 matrix coefficients
    std::optional<bool> fullRange;
};
[[nodiscard]] FileColours ReadColours(const SampleDescriptionEntry& entry);

// What swscale converts a frame with: its coefficient table and the source's range.
struct ColourDetails {
    int matrix = SWS_CS_ITU601;
    bool fullRange = false;
};
[[nodiscard]] ColourDetails ColoursOf(const FileColours& file, const AVFrame& frame);

// Turns decoded frames into images, keeping swscale's context while the frames keep their shape
// and applying the colours of each frame to it.
class FrameConverter {
  public:
    // The frame as 0xAARRGGBB pixels in `image`, converted to `size` when there is one, else at
    // its own size. False when swscale cannot convert it, or it is larger than a graphics world.
    // Throws std::bad_alloc.
    [[nodiscard]] bool Convert(const AVFrame& frame, const FileColours& colours,
                               std::optional<ImageSize> size, DecodedImage* image);

    // The frame converted straight into the destination, at its size. False, writing nothing,
    // when the frame has an alpha channel (drawing makes every pixel opaque), when swscale might
    // write past the destination's rows (they must be whole blocks of its vector code, aligned,
    // in an even number) or cannot convert the frame. With `banded`, large frames that the
    // engine converts itself are converted on threads of the converter's own, which stay until
    // a conversion without. Throws std::bad_alloc.
    [[nodiscard]] bool ConvertInto(const AVFrame& frame, const FileColours& colours,
                                   const FrameDestination& destination, bool banded);

  private:
    // What a context converts: frames of that size and layout, into pixels of `out` in
    // `outFormat`.
    struct ScalerShape {
        int width = 0;
        int height = 0;
        AVPixelFormat format = AV_PIX_FMT_NONE;
        ImageSize out;
        AVPixelFormat outFormat = AV_PIX_FMT_RGB32;
        friend bool operator==(const ScalerShape& a, const ScalerShape& b) {
            return a.width == b.width && a.height == b.height && a.format == b.format &&
                   a.out.width == b.out.width && a.out.height == b.out.height &&
                   a.outFormat == b.outFormat;
        }
    };
    [[nodiscard]] SwsContext* PreparedScaler(const AVFrame& frame, const FileColours& colours,
                                             ImageSize out, AVPixelFormat outFormat,
                                             AVPixelFormat* format);
    // The context for that shape, the one kept when it has it; null when swscale has none. Known
    // by the shape it was asked for, since swscale sets some up otherwise than asked (a 4:4:4
    // source, an odd width) and then takes them for another shape.
    [[nodiscard]] SwsContext* ScalerFor(const ScalerShape& shape);
    [[nodiscard]] static bool Scale(SwsContext* scaler, const AVFrame& frame, AVPixelFormat format,
                                    uint8_t* rows, int stride, ImageSize out,
                                    AVPixelFormat outFormat = AV_PIX_FMT_RGB32);

    Scaler scaler_;
    ScalerShape scalerShape_;
    std::unique_ptr<RowBands> bands_;  // the threads of the engine's own conversions, if any
    std::vector<uint8_t> rows_;        // swscale's output, rows padded as it may write them
};

}  // namespace engine
