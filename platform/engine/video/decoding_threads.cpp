#include "platform/engine/video/decoding_threads.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/engine/model/clock.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace engine {
namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;
constexpr double kFixedOne = 65536.0;

}  // namespace

int FrameThreadCount() {
    static const int count = [] {
        const unsigned cores = std::thread::hardware_concurrency();
        return std::clamp(static_cast<int>(cores), 1, kMostFrameThreads);
    }();
    return count;
}

int FramesHeldBackByThreads(DecodingUse use) {
    return use == DecodingUse::pictures ? 0 : FrameThreadCount() - 1;
}

void SetDecoderThreads(AVCodecContext* context, DecodingUse use) {
    context->thread_count = FrameThreadCount();
    // A decoder without frame threads falls back to slices; one without either uses one thread.
    context->thread_type = use == DecodingUse::pictures ? FF_THREAD_SLICE : FF_THREAD_FRAME;
}

void StartBudget(DecodeBudget& budget, int64_t duration, TimeScale timeScale) {
    if (budget.deadline) {
        return;
    }
    const double rate = std::fabs(budget.rate / kFixedOne);
    double microseconds = 0;
    if (timeScale > 0 && rate > 0) {
        microseconds = static_cast<double>(duration) * kMicrosecondsPerSecond / timeScale / rate;
    }
    // However long the frame claims to be, a pass gives up within a second.
    microseconds = std::clamp(microseconds, 0.0, double{kMicrosecondsPerSecond});
    budget.deadline = ClockNowMicroseconds() + static_cast<int64_t>(microseconds);
}

bool BudgetAllows(const DecodeBudget& budget, int64_t sampleCost) {
    return !budget.deadline || ClockNowMicroseconds() + sampleCost <= *budget.deadline;
}

}  // namespace engine
