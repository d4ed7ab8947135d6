// A media's video frames through libavcodec and libswscale, for the builds that have them
// (ZYX_WITH_LIBAV).
//
// The frame shown at a media time is the sample whose display span (decode time plus composition
// offset) holds it. It is decoded from the sync sample at or before it in decode order, or from
// where the media's decoder already is when that is on the way: the decoder, the samples it was
// last fed and the frames it gave out stay with the media (MediaRecord::videoDecoding), so that
// pictures at increasing times decode only the samples between them.
//
// Formats: the stsd entry's format picks the decoder, and its extension atoms the decoder's
// configuration ('avcC', 'hvcC', the decoder config in 'esds') and the colours ('colr'). 'raw '
// samples of depth 24 and 32 are the engine's own (DecodeUncompressedSample); of depth 16,
// libavcodec's.
//
// Colours: the matrix and range of the 'colr' atom ('nclc', or 'nclx' with its full-range bit);
// else what the decoder reports from the stream; else BT.601 below HD sizes and BT.709 from them,
// in limited range (full for JPEG's own formats). Frames come out as 0xAARRGGBB, alpha 0xFF
// where the format has none.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/engine/model/movie_model.h"
#include "platform/engine/video/frame_rendering.h"

namespace engine {

// The media's frame shown at `mediaTime` (media scale), converted to `size` when there is one
// (the engine's own 'raw ' frames keep theirs): none when no sample is shown then, its format is
// none decoded here, or a sample on the way cannot be read or decoded. The image belongs to the
// media's decoder and is good until the media's next call. Throws std::bad_alloc.
[[nodiscard]] const DecodedImage* VideoFrameAt(const MediaRecord& media, int64_t mediaTime,
                                               std::optional<ImageSize> size = std::nullopt);

}  // namespace engine
