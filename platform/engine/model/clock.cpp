#include "platform/engine/model/clock.h"

#include <chrono>

#include "platform/engine/base/engine_control.h"

namespace engine {
namespace {

struct Clock {
    bool useTestClock = false;
    int64_t testMicroseconds = 0;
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
    return clock.useTestClock ? clock.testMicroseconds : SystemMicroseconds();
}

}  // namespace engine

namespace engine_control {

void UseTestClock(bool useTestClock) {
    engine::Clock& clock = engine::TheClock();
    clock.useTestClock = useTestClock;
    clock.testMicroseconds = 0;
}

void AdvanceTestClock(int64_t milliseconds) {
    if (milliseconds > 0) {
        engine::TheClock().testMicroseconds += milliseconds * 1000;
    }
}

int64_t ClockMicroseconds() {
    return engine::ClockNowMicroseconds();
}

}  // namespace engine_control
