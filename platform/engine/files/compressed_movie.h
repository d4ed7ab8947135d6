// Compressed movie resources: a moov whose only content is cmov {dcom 'zlib', cmvd {the
// uncompressed size, then a zlib stream of a whole moov atom}}, as QuickTime writes under
// flattenCompressMovieResource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/engine/base/movie_toolbox.h"

namespace engine {

// The largest movie resource the engine holds in memory, compressed or not; the sample tables of
// hours of media fit well within it.
inline constexpr uint64_t kLargestMovieAtom = 256u * 1024 * 1024;

// The moov atom a cmvd payload holds. badPublicMovieAtom for a damaged stream or one whose size
// is not the size it declares; memFullErr for a declared size past kLargestMovieAtom. The buffer
// grows with what the stream really gives, never by the declared size alone. Never throws.
[[nodiscard]] OSErr InflateMovieAtom(const uint8_t* payload, std::size_t size,
                                     std::vector<uint8_t>* movieAtom);

// `movieAtom` (a whole moov) compressed into a moov holding a cmov, padded with a free atom to
// `paddedSize` when that is larger by at least a free atom's header. memFullErr when zlib cannot
// compress it. Throws std::bad_alloc.
[[nodiscard]] OSErr CompressMovieAtom(const std::vector<uint8_t>& movieAtom, std::size_t paddedSize,
                                      std::vector<uint8_t>* compressed);

}  // namespace engine
