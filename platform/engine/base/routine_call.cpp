#include "platform/engine/base/routine_call.h"

#include <charconv>
#include <functional>
#include <map>

#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/error_state.h"

namespace engine {
namespace {

struct CallControl {
    bool tracing = false;
    std::vector<engine_control::TraceEntry> trace;
    std::map<std::string, OSErr, std::less<>> requestedFailures;
};

// Never destroyed, so that calls made while the process exits still find it.
CallControl& TheCallControl() {
    static CallControl* control = new CallControl;
    return *control;
}

template <typename Number>
std::string FormatNumber(Number value, int base) {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
    return std::string(digits, end);
}

}  // namespace

std::string FormatSigned(std::int64_t value) {
    return FormatNumber(value, 10);
}

std::string FormatUnsigned(std::uint64_t value) {
    return FormatNumber(value, 10);
}

std::string FormatAddress(std::uintptr_t address) {
    return address == 0 ? "null" : "0x" + FormatNumber(address, 16);
}

std::recursive_mutex& EngineLock() {
    static std::recursive_mutex lock;
    return lock;
}

bool IsTracing() {
    return TheCallControl().tracing;
}

void RecordCall(std::string_view routine, std::vector<std::string> arguments) {
    TheCallControl().trace.push_back({std::string(routine), std::move(arguments)});
}

OSErr TakeRequestedFailure(std::string_view routine) {
    auto& failures = TheCallControl().requestedFailures;
    if (failures.empty()) {
        return noErr;
    }
    const auto found = failures.find(routine);
    if (found == failures.end()) {
        return noErr;
    }
    const OSErr error = found->second;
    failures.erase(found);
    return error;
}

RoutineCall::~RoutineCall() {
    if (reportsResult_ || failureRequested_) {
        ReportResult(result_);
    }
}

}  // namespace engine

namespace engine_control {

void StartTrace() {
    auto& control = engine::TheCallControl();
    control.trace.clear();
    control.tracing = true;
}

void StopTrace() {
    engine::TheCallControl().tracing = false;
}

std::vector<TraceEntry> Trace() {
    return engine::TheCallControl().trace;
}

std::vector<TraceEntry> TraceOf(const std::string& routine) {
    std::vector<TraceEntry> calls;
    for (const TraceEntry& entry : engine::TheCallControl().trace) {
        if (entry.routine == routine) {
            calls.push_back(entry);
        }
    }
    return calls;
}

void FailNextCall(const std::string& routine, OSErr error) {
    auto& failures = engine::TheCallControl().requestedFailures;
    // A request to fail with noErr would be no failure at all: it withdraws the earlier request.
    if (error == noErr) {
        failures.erase(routine);
    } else {
        failures[routine] = error;
    }
}

void Reset() {
    auto& control = engine::TheCallControl();
    control.tracing = false;
    control.trace.clear();
    control.requestedFailures.clear();
}

}  // namespace engine_control
