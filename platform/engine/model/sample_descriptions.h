// Sample descriptions between the two forms they take: native byte order in the handles that
// routines take and give (as QuickTime for Windows keeps them), big-endian as files hold them and
// as the model keeps them. The fields of the common head, of image descriptions (video) and of
// sound descriptions (versions 0 and 1) are turned; the bytes after them (extension atoms) are
// big-endian in both forms.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/engine/base/atom_reader.h"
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

// An image description (video) is 86 bytes, head included; its extension atoms follow.
constexpr std::size_t kImageDescriptionSize = 86;

// What the engine reads of an image description.
struct ImageFields {
    OSType format = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
};
// The fields of a video entry in file form; none when the entry is shorter than an image
// description.
[[nodiscard]] std::optional<ImageFields> ReadImageFields(const SampleDescriptionEntry& entry);

// The first atom of `type` in a list of atoms, its header read as every other atom's (a size of 0
// runs to the end of the list); none when there is none or the list is damaged before it. A list
// may end with a zero word.
[[nodiscard]] std::optional<Atom> FindAtomInList(const uint8_t* atoms, std::size_t size,
                                                 OSType type);

// The first extension atom of `type` after the image description, its header read as every
// other atom's (a size of 0 runs to the end of the list); none when there is none or the list is
// damaged before it. A list may end with a zero word.
[[nodiscard]] std::optional<Atom> FindExtensionAtom(const SampleDescriptionEntry& entry,
                                                    OSType type);

}  // namespace engine
