// Which decoder a video sample description takes, configured how: the formats decoded through
// libavcodec (kFormats in video_formats.cpp, where the next format goes as a row), the decoder's
// configuration from the description's extension atoms ('avcC', 'hvcC', the decoder config in
// 'esds'), and the 'raw ' depths the engine draws itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/engine/model/movie_model.h"
#include "platform/engine/video/libav_records.h"

namespace engine {

// Frames larger than a graphics world can hold are not drawn.
constexpr int kLargestImageSide = 4095;

struct ImageDescription {
    OSType format = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
};

[[nodiscard]] std::optional<ImageDescription> ReadImageDescription(
    const SampleDescriptionEntry& entry);

// The payload of the first extension atom of that type after the image description, as a range
// of the entry's bytes; none when there is none or the atoms do not fit.
struct ByteRange {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
};
[[nodiscard]] std::optional<ByteRange> ExtensionAtom(const SampleDescriptionEntry& entry,
                                                     OSType type);

// 'raw ' of depth 16 (5 bits each of R, G, B) goes to libavcodec; the engine decodes depths 24
// and 32 itself, and no other depth is drawn.
[[nodiscard]] bool DecodedWithoutLibav(const ImageDescription& image);

// A decoder opened for one sample description; null when libavcodec has none for it. Throws
// std::bad_alloc.
[[nodiscard]] CodecContext OpenDecoder(const SampleDescriptionEntry& entry,
                                       const ImageDescription& image, TimeScale timeScale);

}  // namespace engine
