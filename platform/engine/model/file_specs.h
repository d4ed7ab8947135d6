// The engine's FSSpecs. This platform's file system shows as one volume; an FSSpec's parID is the
// number under which the engine keeps the file's full path, and its name the file's leaf name in
// UTF-8, cut to 63 bytes. So a leaf of any length can be named, and the path comes back whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quicktime/quicktime.h"

namespace engine {

// The volume number of every FSSpec the engine makes.
constexpr int16_t kFileSystemVolume = -1;

// True when the path ends in a separator (a slash or a backslash): it names a folder, never a file.
[[nodiscard]] bool EndsInSeparator(std::string_view utf8Path);

// Fills `spec` for the file or folder at `utf8Path`. Backslashes separate names as slashes do; a
// relative path counts from the current folder; "." and ".." are taken by name, as Windows does.
// Gives noErr when the item exists; fnfErr when it does not but its folder does, with `spec`
// filled so that it can be created unless `errorIfMissing`; dirNFErr when the folder does not
// exist; bdNamErr when the path ends in a separator and names no folder. On any other result
// `spec` is left as it was. Throws std::bad_alloc.
[[nodiscard]] OSErr FSSpecFromUTF8Path(std::string_view utf8Path, bool errorIfMissing,
                                       FSSpec& spec);

// The full UTF-8 path of a file the engine made the FSSpec for; none for an FSSpec it did not make.
[[nodiscard]] std::optional<std::string> PathFromFSSpec(const FSSpec& spec);

}  // namespace engine
