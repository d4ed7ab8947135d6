// libFuzzer's target on the movie file reader: the input becomes a movie file (the reader reads
// files, not memory), which is opened and used as the plugin uses a movie. A result no routine
// may give, or a step that does not move on, aborts, so that libFuzzer keeps the input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/movie_walk.h"

namespace {

// A folder of this process's own, so that jobs and workers running side by side do not share
// files.
const std::filesystem::path& Scratch() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("movie-file-fuzzer-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

void RemoveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(Scratch(), ignored);
}

// Smaller than the corpus test's limits, so that each input takes a few milliseconds.
movie_walk::WalkLimits FuzzLimits() {
    movie_walk::WalkLimits limits;
    limits.samplesPerTrack = 500;
    limits.samplesByTime = 16;
    limits.steps = 500;
    limits.flattenUpTo = 2000;
    limits.largestPicture = 640 * 480;
    return limits;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)Scratch();
    std::atexit(RemoveScratch);
    movie_walk::QuietDecoderMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::filesystem::path file = Scratch() / "input.mov";
    {
        std::ofstream stream(file, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!stream) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            std::abort();
        }
    }
    movie_walk::MovieWalk walk(Scratch(), FuzzLimits());
    const movie_walk::WalkReport report = walk.OpenAndUse(file);
    if (!report.problems.empty()) {
        std::fprintf(stderr, "%s\n", movie_walk::Describe(report).c_str());
        std::abort();
    }
    return 0;
}
