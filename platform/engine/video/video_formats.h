// Which decoder a video sample description takes, configured how: the formats decoded through
// libavcodec (kFormats in video_formats.cpp, where the next format goes as a row), the decoder's
// configuration from the description's extension atoms ('avcC', 'hvcC', the decoder config in
// 'esds'), and the 'raw ' depths the engine draws itself.
#pragma once

#include "platform/engine/model/movie_model.h"
#include "platform/engine/model/sample_descriptions.h"
#include "platform/engine/base/libav_records.h"
#include "platform/engine/video/decoding_threads.h"

namespace engine {

// 'raw ' of depth 16 (5 bits each of R, G, B) goes to libavcodec; the engine decodes depths 24
// and 32 itself, and no other depth is drawn.
[[nodiscard]] bool DecodedWithoutLibav(const ImageFields& image);

// A decoder opened for one sample description, with the threads of that use; null when
// libavcodec has none for it. Throws std::bad_alloc.
[[nodiscard]] CodecContext OpenDecoder(const SampleDescriptionEntry& entry,
                                       const ImageFields& image, TimeScale timeScale,
                                       DecodingUse use);

}  // namespace engine
