// What a cheap method costs when compiled host code calls it: the function pointer from the
// registered method definition, called directly with the movie object, against the engine
// routine it wraps called directly. For IsMediaTypeInMovieZYX also the heap allocations its own
// code makes per call, apart from those of the host entries it uses.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/allocation_counting.h"
#include "bench/bench_support.h"
#include "host/host_api.h"

namespace {

constexpr OSType kVideo = engine::FourCC("vide");
constexpr int32_t kMediaTypeEnabledOnly = movieTrackMediaType | movieTrackEnabledOnly;
constexpr int kCountedCalls = 1000;

using TimeScaleMethod = int32_t (*)(studio::Object*);
using MediaTypeMethod = unsigned char (*)(studio::Object*, studio::String*);

bench::PluginSession* Session() {
    static const std::unique_ptr<bench::PluginSession> session = [] {
        const std::string path = bench::FramesMovie(1000);
        return std::make_unique<bench::PluginSession>(path);
    }();
    return session->ok() ? session.get() : nullptr;
}

void BM_GetMovieTimeScale(benchmark::State& state) {
    bench::PluginSession* session = Session();
    if (session == nullptr) {
        return bench::Fail(state, "no movie");
    }
    const Movie movie = session->movie();
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetMovieTimeScale(movie));
    }
}
BENCHMARK(BM_GetMovieTimeScale);

void BM_TimeScaleZYX(benchmark::State& state) {
    bench::PluginSession* session = Session();
    const auto method =
        session == nullptr ? nullptr : session->MethodFunction<TimeScaleMethod>("TimeScaleZYX", 0);
    if (method == nullptr) {
        return bench::Fail(state, "no TimeScaleZYX");
    }
    studio::Object* self = session->self();
    if (method(self) != GetMovieTimeScale(session->movie())) {
        return bench::Fail(state, "TimeScaleZYX gives another scale than the engine");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(method(self));
    }
}
BENCHMARK(BM_TimeScaleZYX);

void BM_GetMovieIndTrackType(benchmark::State& state) {
    bench::PluginSession* session = Session();
    if (session == nullptr) {
        return bench::Fail(state, "no movie");
    }
    const Movie movie = session->movie();
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetMovieIndTrackType(movie, 1, kVideo, kMediaTypeEnabledOnly));
    }
}
BENCHMARK(BM_GetMovieIndTrackType);

// Heap allocations per call, by whose code asked for them, over a counted run of calls.
void CountAllocations(benchmark::State& state, MediaTypeMethod method, studio::Object* self,
                      studio::String* code) {
    bench::StartCountingAllocations(reinterpret_cast<const void*>(method),
                                    reinterpret_cast<const void*>(&GetMovieIndTrackType));
    for (int call = 0; call < kCountedCalls; ++call) {
        benchmark::DoNotOptimize(method(self, code));
    }
    const bench::AllocationCounts counts = bench::StopCountingAllocations();
    auto perCall = [](uint64_t count) { return static_cast<double>(count) / kCountedCalls; };
    state.counters["plugin_allocs_per_call"] = perCall(counts.plugin);
    state.counters["host_allocs_per_call"] = perCall(counts.host);
    state.counters["engine_allocs_per_call"] = perCall(counts.engine);
}

void BM_IsMediaTypeInMovieZYX(benchmark::State& state) {
    bench::PluginSession* session = Session();
    const auto method = session == nullptr
                            ? nullptr
                            : session->MethodFunction<MediaTypeMethod>("IsMediaTypeInMovieZYX", 1);
    if (method == nullptr) {
        return bench::Fail(state, "no IsMediaTypeInMovieZYX");
    }
    studio::Object* self = session->self();
    studio::String* code = session->host().NewString("vide", studio::kUTF8);
    if (method(self, code) != 1) {
        session->host().Release(code);
        return bench::Fail(state, "IsMediaTypeInMovieZYX finds no video track");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(method(self, code));
    }
    CountAllocations(state, method, self, code);
    session->host().Release(code);
}
BENCHMARK(BM_IsMediaTypeInMovieZYX);

// The host entries one IsMediaTypeInMovieZYX call makes, in its order, called directly: what the
// host's side of the call costs, so that the plugin's own share shows beside it.
struct MediaTypeEntries {
    GetMovieMovieEntry movieOf;
    GetStringEncodingEntry encodingOf;
    StringReferenceEntry lock;
    GetStringDataEntry getData;
    DisposeStringDataEntry disposeData;
    StringReferenceEntry unlock;
};

void BM_HostEntriesOfIsMediaType(benchmark::State& state) {
    bench::PluginSession* session = Session();
    if (session == nullptr) {
        return bench::Fail(state, "no movie");
    }
    const studio::Resolver resolve = session->host().resolver();
    const MediaTypeEntries entries{
        reinterpret_cast<GetMovieMovieEntry>(resolve("getMovieMovie")),
        reinterpret_cast<GetStringEncodingEntry>(resolve("REALGetStringEncoding")),
        reinterpret_cast<StringReferenceEntry>(resolve("REALLockString")),
        reinterpret_cast<GetStringDataEntry>(resolve("PluginGetStringData")),
        reinterpret_cast<DisposeStringDataEntry>(resolve("PluginDisposeStringData")),
        reinterpret_cast<StringReferenceEntry>(resolve("REALUnlockString")),
    };
    auto self = reinterpret_cast<HostObject>(session->self());
    studio::String* text = session->host().NewString("vide", studio::kUTF8);
    auto code = reinterpret_cast<HostString>(text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(entries.movieOf(self));
        benchmark::DoNotOptimize(entries.encodingOf(code));
        entries.lock(code);
        StringData record{};
        if (entries.getData(code, kEncodingMacRoman, &record)) {
            benchmark::DoNotOptimize(record.data);
            entries.disposeData(&record);
        }
        entries.unlock(code);
    }
    session->host().Release(text);
}
BENCHMARK(BM_HostEntriesOfIsMediaType);

}  // namespace

BENCHMARK_MAIN();
