// Drawing a movie's video at a movie time: the visual tracks' samples found through their edit
// lists, decoded, and scaled under the track's and the movie's matrices into 32-bit A, R, G, B
// pixels.
//
// Decoded here: 'raw ' of depth 24 (R, G, B bytes a pixel) and depth 32 (A, R, G, B), width and
// height from the sample's image description, rows top first, either packed or padded to the
// same length each (the row length is the sample's size over its height). With ZYX_WITH_LIBAV,
// every other format libavcodec reads (H.264, MPEG-4 video, Motion JPEG, Y'CbCr layouts, ...)
// is decoded through video/video_decoding.h, the frame shown being the sample whose display span
// holds the media time; swscale converts such a frame straight to the size the matrices give the
// track when they only scale and move it. Without ZYX_WITH_LIBAV, or for a format neither decodes,
// or a sample that cannot be read or decoded, the track's area is left as it is. Images are then
// placed pixel by pixel, each target pixel taking the image pixel under its centre.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/engine/base/vector_aligned.h"
#include "platform/engine/model/movie_model.h"
#include "platform/engine/video/decoding_threads.h"

namespace engine {

// Pixels to draw into, top row first, 4 bytes each in memory order A, R, G, B, whose top-left
// pixel is at (left, top) in the coordinates the movie's box is given in.
struct PixelTarget {
    unsigned char* pixels = nullptr;
    int32_t rowBytes = 0;
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
};

// Which tracks a drawing shows: every enabled visual track, or only those also used in the poster
// (in ISO files, every one of them).
enum class TrackSelection { enabled, poster };

// A size in pixels.
struct ImageSize {
    int width = 0;
    int height = 0;
};

// Pixels of a target that a frame may be converted straight into, instead of into an image drawn
// there after: the track's area, in the target's A, R, G, B order.
struct FrameDestination {
    unsigned char* pixels = nullptr;
    int32_t rowBytes = 0;
    ImageSize size;
};

// A decoded sample, 0xAARRGGBB a pixel, rows top first.
struct DecodedImage {
    int width = 0;
    int height = 0;
    VectorAligned<uint32_t> pixels;
};

// A track's frame at a time: the image to draw, or word that the frame was converted straight
// into the destination asked for; neither when there is no frame.
struct VideoFrame {
    const DecodedImage* image = nullptr;
    bool drawn = false;
};

// The sample decoded, when its description names an uncompressed format drawn here; none for
// anything else, or when the bytes do not hold the picture the description promises. Throws
// std::bad_alloc.
[[nodiscard]] std::optional<DecodedImage> DecodeUncompressedSample(
    const SampleDescriptionEntry& description, const std::vector<uint8_t>& bytes);

// Counts one sample handed to a decoder, ours or libavcodec's (engine_control's count), and
// spends the tests' decode delay on it.
void CountSampleDecoded();

// Draws the selected tracks at `time` (movie scale) into the target, back layers first, copying
// each track's pixels opaque (sample alpha is not blended). At the movie's end the last frame is
// shown, as a movie that played to its end keeps showing it. Decoders decode for the movie's
// rate (video/decoding_threads.h); with a budget, a track whose frame is not out within it keeps
// what its area shows, and the budget says so. Throws std::bad_alloc.
void RenderMovieFrame(const MovieRecord& movie, int64_t time, TrackSelection selection,
                      const PixelTarget& target, DecodeBudget* budget = nullptr);
// The same for one visual track of the movie, enabled or not (GetTrackPict).
void RenderTrackFrame(const TrackRecord& track, int64_t time, const PixelTarget& target);
// Decodes the enabled tracks' frames at `time` with the decoders a movie playing at `rate` uses,
// so that the first pass that draws them only converts them, and a playing decoder's frame
// threads hold the frames after them. Throws std::bad_alloc.
void PrerollMovieFrames(const MovieRecord& movie, int64_t time, Fixed rate);

}  // namespace engine
