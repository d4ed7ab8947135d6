#include "platform/engine/model/clock.h"

#include <atomic>
#include <chrono>

#include "platform/engine/base/engine_control.h"

namespace engine {
namespace {

struct Clock {
    bool useTestClock = false;
    int64_t testMicroseconds = 0;
    // Read from the sound device's thread too.
    std::atomic<int64_t (*)()> source{nullptr};
    void (*testListener)(int64_t) = nullptr;
};

Clock& TheClock() {
    static Clock clock;
    return clock;
}

int64_t SystemMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int64_t ClockNowMicroseconds() {
    const Clock& clock = TheClock();
    if (clock.useTestClock) {
        return clock.testMicroseconds;
    }
    int64_t (*source)() = clock.source.load();
    return source != nullptr ? source() : SystemMicroseconds();
}

int64_t SystemClockMicroseconds() {
    return SystemMicroseconds();
}

void FollowClockSource(int64_t (*source)()) {
    TheClock().source.store(source);
}

void SetTestClockListener(void (*listener)(int64_t toMicroseconds)) {
    TheClock().testListener = listener;
}

}  // namespace engine

namespace engine_control {

void UseTestClock(bool useTestClock) {
    engine::Clock& clock = engine::TheClock();
    clock.useTestClock = useTestClock;
    clock.testMicroseconds = 0;
}

void AdvanceTestClock(int64_t milliseconds) {
    engine::Clock& clock = engine::TheClock();
    if (milliseconds > 0) {
        if (clock.testListener != nullptr && clock.useTestClock) {
            clock.testListener(clock.testMicroseconds + milliseconds * 1000);
        }
        clock.testMicroseconds += milliseconds * 1000;
    }
}

int64_t ClockMicroseconds() {
    return engine::ClockNowMicroseconds();
}

}  // namespace engine_control
