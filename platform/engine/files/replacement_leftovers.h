// The names of the files that replacements are written into before they take the old file's
// place, and the sweep of those left behind when the process writing them ended first (killed,
// or the machine went down). A name tells the machine and the process that wrote the file, so
// that a later save removes only what no running process can still be writing.
#pragma once

#include <filesystem>
#include <string>

namespace engine {

// A leaf name for a file this process writes beside the one it replaces; `number` keeps the
// names of one process apart. Throws std::bad_alloc.
[[nodiscard]] std::string WrittenFileName(unsigned number);

// Removes from `folder` the files written beside by processes of this machine that have ended.
// Files of running processes, of other machines and of any other name stay.
void SweepLeftovers(const std::filesystem::path& folder);

}  // namespace engine
