// 8-bit Y'CbCr 4:2:0 frames, the layout nearly every movie's video decodes to, converted at their
// own size into A, R, G, B bytes with SSE2. The 32-bit libswscale does this conversion in C, at
// about 4 ms of a core for a 1080p frame; here it takes about a third of that, so that a movie
// playing every frame leaves the cores to its decoder. The arithmetic is
// swscale's (its coefficient tables, its range handling, each 2x2 block sharing its chroma), in
// 16-bit fixed point, so that the pixels agree with swscale's to a level or two.
#pragma once

#include "platform/engine/base/libav_records.h"
#include "platform/engine/video/frame_conversion.h"
#include "platform/engine/video/frame_rendering.h"
#include "platform/engine/video/row_bands.h"

namespace engine {

// Whether ConvertYuv420ToArgb converts frames of that layout into that destination: 8-bit 4:2:0
// (the JPEG full-range layout too), the destination the frame's own size, its rows a whole
// number of 16 pixels; and a processor with SSE2.
[[nodiscard]] bool ConvertsYuv420ToArgb(const AVFrame& frame, const FrameDestination& destination);

// Converts the frame into the destination, opaque, with those colours; large frames in bands on
// the threads of `bands` when there are some. The frame is one ConvertsYuv420ToArgb takes.
void ConvertYuv420ToArgb(const AVFrame& frame, const ColourDetails& colours,
                         const FrameDestination& destination, RowBands* bands);

}  // namespace engine
