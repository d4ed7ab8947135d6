// SaveZYX flattening a movie with 1 GB of media data, against copying the same file with cp
// (the throughput a flatten should come near) and against ffmpeg's stream copy with the movie
// resource moved to the front (which a flatten should beat).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench/bench_support.h"

namespace {

using SaveMethod = int32_t (*)(studio::Object*, studio::Object*, unsigned char, unsigned char);

// 1,165 uncompressed 640x480 frames: 1,073,088,000 bytes of media.
const std::string& MoviePath() {
    static const std::string path = bench::FfmpegMovie(
        "one-gigabyte.mov",
        "-f lavfi -i testsrc=size=640x480:rate=25 -frames:v 1165 -c:v rawvideo -pix_fmt rgb24");
    return path;
}

std::string OutputPath() {
    return bench::MoviePath("flattened-" + std::to_string(getpid()) + ".mov");
}

// Between iterations, untimed: the output goes, and what earlier writes left for the disk is
// written out, so that no iteration pays for the one before it.
void ClearAway(const std::string& output) {
    std::remove(output.c_str());
    sync();
}

// Runs `command` once an iteration.
void TimeCommand(benchmark::State& state, const std::string& command, const std::string& output) {
    ClearAway(output);
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            return state.SkipWithError(("failed: " + command).c_str());
        }
        state.PauseTiming();
        ClearAway(output);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(bench::FileSize(MoviePath())));
}

void BM_CopyWithCp(benchmark::State& state) {
    if (MoviePath().empty()) {
        return bench::Fail(state, "no 1 GB movie");
    }
    const std::string output = OutputPath();
    TimeCommand(state, "cp '" + MoviePath() + "' '" + output + "'", output);
}
BENCHMARK(BM_CopyWithCp)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The engine makes sure a replaced file is on disk before it takes the old one's place (fsync):
// cp with the same flush shows what that costs.
void BM_CopyWithCpAndSync(benchmark::State& state) {
    if (MoviePath().empty()) {
        return bench::Fail(state, "no 1 GB movie");
    }
    const std::string output = OutputPath();
    TimeCommand(state, "cp '" + MoviePath() + "' '" + output + "' && sync '" + output + "'",
                output);
}
BENCHMARK(BM_CopyWithCpAndSync)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FfmpegStreamCopy(benchmark::State& state) {
    if (MoviePath().empty()) {
        return bench::Fail(state, "no 1 GB movie");
    }
    const std::string output = OutputPath();
    TimeCommand(state,
                "ffmpeg -nostdin -v error -y -i '" + MoviePath() +
                    "' -c copy -movflags faststart '" + output + "'",
                output);
}
BENCHMARK(BM_FfmpegStreamCopy)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SaveZYXFlattened(benchmark::State& state) {
    if (MoviePath().empty()) {
        return bench::Fail(state, "no 1 GB movie");
    }
    bench::PluginSession session(MoviePath());
    const auto save = session.ok() ? session.MethodFunction<SaveMethod>("SaveZYX", 3) : nullptr;
    if (save == nullptr) {
        return bench::Fail(state, "no SaveZYX: " + session.error());
    }
    const std::string output = OutputPath();
    studio::Object* file = session.host().NewFolderItem(output);
    ClearAway(output);
    for (auto _ : state) {
        const int32_t result = save(session.self(), file, 1, 0);
        state.PauseTiming();
        const uint64_t written = bench::FileSize(output);
        ClearAway(output);
        state.ResumeTiming();
        if (result != 0 || written < bench::FileSize(MoviePath()) / 2) {
            state.SkipWithError(("SaveZYX gave " + std::to_string(result)).c_str());
            break;
        }
    }
    session.host().Release(file);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(bench::FileSize(MoviePath())));
}
BENCHMARK(BM_SaveZYXFlattened)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
