// Decoded frames into 0xAARRGGBB images through swscale, and the colours they are converted with:
// the matrix and range of the 'colr' atom ('nclc', or 'nclx' with its full-range bit); else what
// the decoder reports from the stream; else BT.601 below HD sizes and BT.709 from them, in limited
// range (full for JPEG's own formats). Alpha is 0xFF where the format has none. The choice of
// colours is pure, so that it is tested without decoding.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/engine/model/movie_model.h"
#include "platform/engine/video/frame_rendering.h"
#include "platform/engine/video/libav_records.h"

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
    friend bool operator==(const ColourDetails& a, const ColourDetails& b) {
        return a.matrix == b.matrix && a.fullRange == b.fullRange;
    }
};
[[nodiscard]] ColourDetails ColoursOf(const FileColours& file, const AVFrame& frame);

// Turns decoded frames into images, keeping swscale's context while the frames keep their shape.
class FrameConverter {
  public:
    // The frame as 0xAARRGGBB pixels in `image`, converted to `size` when there is one, else at
    // its own size. False when swscale cannot convert it, or it is larger than a graphics world.
    // Throws std::bad_alloc.
    [[nodiscard]] bool Convert(const AVFrame& frame, const FileColours& colours,
                               std::optional<ImageSize> size, DecodedImage* image);

  private:
    Scaler scaler_;
    ColourDetails scalerColours_;  // what scaler_ was set up with
    std::vector<uint8_t> rows_;    // swscale's output, rows padded as it may write them
};

}  // namespace engine
