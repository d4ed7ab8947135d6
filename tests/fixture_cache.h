// The folder where the suites keep the movie files they make with ffmpeg, once per build: beside
// the build's bin folder, not in the temporary folder, so that a run leaves that as it found it
// and later runs find the files made; or where ZYX_FIXTURES says, since the Linux run makes the
// Windows run's files there (Wine cannot start Linux's ffmpeg).
#pragma once

#include <cstdlib>
#include <filesystem>

namespace zyx_test {

inline std::filesystem::path FixtureCache() {
    const char* chosen = std::getenv("ZYX_FIXTURES");
    const char* bin = std::getenv("ZYX_BIN_DIR");
    const std::filesystem::path root = bin != nullptr ? bin : ZYX_BIN_DIR;
    // Absolute, with its drive on Windows, so that a tool run from another folder finds it.
    const std::filesystem::path cache = std::filesystem::absolute(
        chosen != nullptr && *chosen != '\0' ? chosen : root.parent_path() / "fixtures");
    std::filesystem::create_directories(cache);
    return cache;
}

}  // namespace zyx_test
