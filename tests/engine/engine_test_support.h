// Small fixtures shared by the engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/engine/base/movie_toolbox.h"
#include "tests/portability.h"
#include "tests/temporary_folder.h"

namespace engine_test {

struct MovieDisposer {
    void operator()(MovieRecord* movie) const { DisposeMovie(movie); }
};
using OwnedMovie = std::unique_ptr<MovieRecord, MovieDisposer>;

// The four-character code of text a test holds at run time (a column of a table of cases, a
// handler name ffprobe printed); the engine's FourCC takes literals only. Not four characters:
// a failed expectation and 0.
inline OSType CodeOfText(std::string_view text) {
    EXPECT_EQ(text.size(), 4u) << "not a four-character code: " << text;
    if (text.size() != 4) {
        return 0;
    }
    OSType code = 0;
    for (const char character : text) {
        code = code << 8 | static_cast<unsigned char>(character);
    }
    return code;
}

inline OwnedMovie MakeMovie(int32_t flags = newMovieActive) {
    return OwnedMovie(NewMovie(flags));
}

// An address as the trace shows it, worked out independently of the engine's formatting.
inline std::string AddressText(const void* address) {
    std::ostringstream text;
    text << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(address);
    return text.str();
}

// A folder of its own for one test, removed with everything in it afterwards.
class TemporaryFolder : public zyx_test::TemporaryFolder {
  public:
    TemporaryFolder() : zyx_test::TemporaryFolder("engine-test") {}
};

// Moves into a folder for the scope, and back.
class CurrentFolderScope {
  public:
    explicit CurrentFolderScope(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolderScope() { std::filesystem::current_path(previous_); }
    CurrentFolderScope(const CurrentFolderScope&) = delete;
    CurrentFolderScope& operator=(const CurrentFolderScope&) = delete;

  private:
    std::filesystem::path previous_;
};

}  // namespace engine_test
