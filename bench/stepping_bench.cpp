// Stepping through every frame as a host program does: NextInterestingVideoTimeZYX from 0 finds
// the first frame, then NextInterestingVideoTimeWithFlagsZYX with flags 16 steps on until the
// time is -1. A step should cost the same in a movie of 100,000 frames as in one of 1,000.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench/bench_support.h"

namespace {

constexpr int32_t kNextTimeStep = 16;

using FirstFrameMethod = unsigned char (*)(studio::Object*, int32_t*, int32_t*);
using StepMethod = unsigned char (*)(studio::Object*, int32_t, int32_t*, int32_t*);

bench::PluginSession* Session(uint32_t frames) {
    static std::map<uint32_t, std::unique_ptr<bench::PluginSession>> sessions;
    auto& session = sessions[frames];
    if (session == nullptr) {
        session = std::make_unique<bench::PluginSession>(bench::FramesMovie(frames));
    }
    return session->ok() ? session.get() : nullptr;
}

// The frames found from the first to the last.
int64_t StepThrough(studio::Object* self, FirstFrameMethod first, StepMethod step) {
    int32_t time = 0;
    int32_t duration = 0;
    first(self, &time, &duration);
    int64_t frames = 0;
    while (time != -1) {
        ++frames;
        step(self, kNextTimeStep, &time, &duration);
    }
    return frames;
}

void BM_StepThroughFrames(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    bench::PluginSession* session = Session(frames);
    if (session == nullptr) {
        return bench::Fail(state, "no movie of " + std::to_string(frames) + " frames");
    }
    const auto first = session->MethodFunction<FirstFrameMethod>("NextInterestingVideoTimeZYX", 2);
    const auto step =
        session->MethodFunction<StepMethod>("NextInterestingVideoTimeWithFlagsZYX", 3);
    if (first == nullptr || step == nullptr) {
        return bench::Fail(state, "no stepping methods");
    }
    const int64_t found = StepThrough(session->self(), first, step);
    if (found != frames) {
        return bench::Fail(state, "stepping found " + std::to_string(found) + " frames");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(StepThrough(session->self(), first, step));
    }
    state.counters["steps"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations() * found);
}
BENCHMARK(BM_StepThroughFrames)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
