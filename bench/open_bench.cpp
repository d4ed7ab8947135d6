// Opening a one-hour movie (90,000 video and 170,000 audio samples): NewMovieFromFile as the host
// calls it, against FFmpeg's avformat_open_input on the same file, which also parses the movie
// resource. And the heap an open movie holds, against the size of its movie resource.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "bench/bench_support.h"

namespace {

const std::string& MoviePath() {
    static const std::string path = bench::OneHourMovie();
    return path;
}

void BM_AvformatOpenInput(benchmark::State& state) {
    if (MoviePath().empty()) {
        return bench::Fail(state, "no one-hour movie");
    }
    for (auto _ : state) {
        AVFormatContext* context = nullptr;
        if (avformat_open_input(&context, MoviePath().c_str(), nullptr, nullptr) != 0) {
            return state.SkipWithError("avformat_open_input failed");
        }
        avformat_close_input(&context);
    }
}
BENCHMARK(BM_AvformatOpenInput)->Unit(benchmark::kMillisecond);

void BM_NewMovieFromFile(benchmark::State& state) {
    if (MoviePath().empty()) {
        return bench::Fail(state, "no one-hour movie");
    }
    for (auto _ : state) {
        const bench::OpenedMovie opened = bench::OpenMovie(MoviePath());
        if (opened.movie == nullptr) {
            return state.SkipWithError("NewMovieFromFile failed");
        }
        bench::CloseOpenedMovie(opened);
    }
}
BENCHMARK(BM_NewMovieFromFile)->Unit(benchmark::kMillisecond);

// The heap growth across the open, with the movie and its file kept open as the host keeps them.
void BM_OpenMovieMemory(benchmark::State& state) {
    if (MoviePath().empty()) {
        return bench::Fail(state, "no one-hour movie");
    }
    // One open first, so that what the engine sets up once is not charged to the movie.
    bench::CloseOpenedMovie(bench::OpenMovie(MoviePath()));
    uint64_t held = 0;
    for (auto _ : state) {
        const uint64_t before = bench::HeapBytesInUse();
        const bench::OpenedMovie opened = bench::OpenMovie(MoviePath());
        const uint64_t after = bench::HeapBytesInUse();
        if (opened.movie == nullptr) {
            return state.SkipWithError("NewMovieFromFile failed");
        }
        held = after > before ? after - before : 0;
        bench::CloseOpenedMovie(opened);
    }
    state.counters["held_bytes"] = static_cast<double>(held);
    state.counters["moov_bytes"] = static_cast<double>(bench::MovieResourceSize(MoviePath()));
}
BENCHMARK(BM_OpenMovieMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
