// What the benchmark programs share: the folder their movies are made in (kept for one run of
// scripts/bench.sh), movies built with the engine's creation routines and saved flattened, movies
// made by ffmpeg, files opened as the host opens them, and a host with the plugin loaded.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/studio/host.h"

namespace bench {

// The folder the movies live in: $ZYX_BENCH_DIR when set (bench.sh sets it, so that every program
// of one run shares the movies), else a folder under the system's temporary one.
std::string MovieFolder();
std::string MoviePath(const std::string& name);
bool FileExists(const std::string& path);
uint64_t FileSize(const std::string& path);

// Bytes the allocator has handed out and not had back (glibc's own figures).
uint64_t HeapBytesInUse();

// The size of the file's top-level 'moov' atom, header included; 0 when there is none.
uint64_t MovieResourceSize(const std::string& path);

// A track for BuildMovieFile. Samples are added a run at a time, as a recorder adds them: a sync
// sample opens every group, the rest of the group follows in one call. Sizes vary from group to
// group, so that the sample-size table is spelled out as in real files.
struct TrackPlan {
    OSType mediaType = VideoMediaType;
    OSType format = 0;  // the sample description's format
    TimeScale timeScale = 600;
    uint32_t sampleCount = 0;
    uint32_t sampleDuration = 1;
    uint32_t groupLength = 1;  // samples from one sync sample to the next
    uint32_t smallestSize = 8;
};

// Builds a movie of those tracks in memory and saves it flattened at `path` (movie resource
// first), unless the file is there already. False, with a message on standard error, when a
// routine fails.
bool BuildMovieFile(const std::string& path, TimeScale movieScale,
                    const std::vector<TrackPlan>& tracks);

// The movie the bench programs open: one hour, 90,000 video frames (25 a second, a sync frame
// every 2 seconds) and 170,000 compressed audio packets (1,024 samples at 48 kHz).
std::string OneHourMovie();
// A video-only movie of `frames` frames of 1/30 s, a sync frame every second.
std::string FramesMovie(uint32_t frames);

// Runs ffmpeg with `arguments` to make `name` in the movie folder, unless it is there already.
// The path, or an empty string when ffmpeg failed.
std::string FfmpegMovie(const std::string& name, const std::string& arguments);

// A movie as the host opens it: OpenMovieFile, NewMovieFromFile with resource ID 0 and
// newMovieActive. Null on failure. CloseOpenedMovie disposes of it and closes the file.
struct OpenedMovie {
    Movie movie = nullptr;
    int16_t file = 0;
};
OpenedMovie OpenMovie(const std::string& path);
void CloseOpenedMovie(const OpenedMovie& opened);

// A movie opened as the host opens it, drawing into a 32-bit graphics world of its own size;
// both are let go with it. ok() is false when either could not be made.
class MovieInWorld {
  public:
    explicit MovieInWorld(const std::string& path);
    ~MovieInWorld();
    MovieInWorld(const MovieInWorld&) = delete;
    MovieInWorld& operator=(const MovieInWorld&) = delete;

    bool ok() const { return world_ != nullptr; }
    Movie movie() const { return opened_.movie; }

  private:
    OpenedMovie opened_;
    GWorldPtr world_ = nullptr;
};

// A 2013.03 host with the plugin loaded next to the program, and one movie object.
class PluginSession {
  public:
    // A movie object for the file at `path`; check ok() afterwards.
    explicit PluginSession(const std::string& moviePath);
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    bool ok() const { return self_ != nullptr; }
    const std::string& error() const { return error_; }
    studio::Host& host() { return *host_; }
    studio::Object* self() { return self_; }
    Movie movie() const { return host_->MovieOf(self_); }

    // The registered function of the method with that name and number of parameters, as
    // compiled host code calls it; null when there is none.
    template <typename Function>
    Function MethodFunction(const char* name, std::size_t parameters) const {
        return reinterpret_cast<Function>(FindFunction(name, parameters));
    }

  private:
    void* FindFunction(const char* name, std::size_t parameters) const;

    std::unique_ptr<studio::Host> host_;
    studio::Object* self_ = nullptr;
    std::string error_;
};

// Marks the benchmark as not run, with a message that bench.sh shows.
void Fail(benchmark::State& state, const std::string& message);

}  // namespace bench
