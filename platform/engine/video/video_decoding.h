// A media's video frames through libavcodec and libswscale, for the builds that have them
// (ZYX_WITH_LIBAV).
//
// The frame shown at a media time is the sample whose display span (decode time plus composition
// offset) holds it. It is decoded from the sync sample at or before it in decode order, or from
// where the media's decoder already is when that is on the way: the decoder, the samples it was
// last fed and the frames it gave out stay with the media (MediaRecord::videoDecoding), so that
// pictures at increasing times decode only the samples between them.
//
// Which decoder a description takes is video/video_formats.h's; how its frames become pixels,
// colours included, is video/frame_conversion.h's. 'raw ' samples of depth 24 and 32 are the
// engine's own (DecodeUncompressedSample).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/engine/model/movie_model.h"
#include "platform/engine/video/decoding_threads.h"
#include "platform/engine/video/frame_rendering.h"

namespace engine {

// The media's frame shown at `mediaTime` (media scale), converted to `size` when there is one
// (the engine's own 'raw ' frames keep theirs): none when no sample is shown then, its format is
// none decoded here, or a sample on the way cannot be read or decoded. With a destination of that
// size, the frame is converted straight into it where FrameConverter::ConvertInto can; otherwise
// the image belongs to the media's decoder and is good until the media's next call. The
// decoder's threads are those of `use`; with a budget, decoding stops when the next sample would
// not fit in it (one sample is always decoded, so that decoding moves on), the budget is marked
// late and none is given: the samples fed go on decoding, and the next call continues from them.
// Throws std::bad_alloc.
[[nodiscard]] VideoFrame VideoFrameAt(const MediaRecord& media, int64_t mediaTime,
                                      std::optional<ImageSize> size = std::nullopt,
                                      DecodingUse use = DecodingUse::pictures,
                                      DecodeBudget* budget = nullptr,
                                      const FrameDestination* destination = nullptr);

// Decodes the media's frame at `mediaTime` with the decoder `use` takes, converting nothing, so
// that the next VideoFrameAt for it only converts it; a playing decoder's frame threads are then
// full. Throws std::bad_alloc.
void PrerollVideoFrame(const MediaRecord& media, int64_t mediaTime, DecodingUse use);

}  // namespace engine
