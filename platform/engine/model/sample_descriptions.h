// Sample descriptions between the two forms they take: native byte order in the handles that
// routines take and give (as QuickTime for Windows keeps them), big-endian as files hold them and
// as the model keeps them. The fields of the common head, of image descriptions (video) and of
// sound descriptions (versions 0 and 1) are turned; the bytes after them (extension atoms) are
// big-endian in both forms.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/engine/model/movie_model.h"

namespace engine {

// The description held natively in `bytes` (its descSize at the start), for media of
// `mediaType`, in file form. badImageDescription when descSize is below the common head or past
// the bytes given. Throws std::bad_alloc.
[[nodiscard]] OSErr DescriptionFromNative(const char* bytes, std::size_t size, OSType mediaType,
                                          SampleDescriptionEntry* entry);

// The description in native form, for a handle. Throws std::bad_alloc.
[[nodiscard]] std::vector<char> DescriptionToNative(const SampleDescriptionEntry& entry,
                                                    OSType mediaType);

// Size of the common head every description starts with.
constexpr std::size_t kSampleDescriptionHeadSize = 16;

}  // namespace engine
