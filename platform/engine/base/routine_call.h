// The frame of every QuickTime routine the engine implements. A routine opens a RoutineCall first
// thing, naming itself and its arguments; the call records them when tracing, takes a failure a
// test asked for, and when it ends reports its result to the error state:
//
//     RoutineCall call("GetMovieTimeScale", movie);
//     MovieRecord* record = MovieArgument(call, movie);  // null once the call has failed
//     if (record == nullptr) return 0;
//
// Like the Movie Toolbox, the engine is called from one thread at a time; the call holds the
// engine's lock, which the sound device's thread takes to mix a buffer.
#pragma once

#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quicktime/quicktime.h"

namespace engine {

// A text argument, traced as its bytes rather than as a pointer.
struct TracedText {
    const char* bytes;
};

[[nodiscard]] std::string FormatSigned(std::int64_t value);
[[nodiscard]] std::string FormatUnsigned(std::uint64_t value);
[[nodiscard]] std::string FormatAddress(std::uintptr_t address);
[[nodiscard]] inline std::string FormatArgument(TracedText text) {
    return text.bytes == nullptr ? "null" : text.bytes;
}

template <typename Value>
[[nodiscard]] std::string FormatArgument(const Value& value) {
    if constexpr (std::is_pointer_v<Value>) {
        return FormatAddress(reinterpret_cast<std::uintptr_t>(value));
    } else if constexpr (std::is_enum_v<Value>) {
        return FormatArgument(static_cast<std::underlying_type_t<Value>>(value));
    } else if constexpr (std::is_integral_v<Value> && std::is_signed_v<Value>) {
        return FormatSigned(value);
    } else if constexpr (std::is_integral_v<Value>) {
        return FormatUnsigned(value);
    } else {
        static_assert(!sizeof(Value), "no trace format for this argument type");
    }
}

// Held by every routine call, and by the sound device's thread while it reads the movies.
[[nodiscard]] std::recursive_mutex& EngineLock();

[[nodiscard]] bool IsTracing();
void RecordCall(std::string_view routine, std::vector<std::string> arguments);
// The error a test asked the next call of `routine` to fail with (forgotten once taken), or noErr.
[[nodiscard]] OSErr TakeRequestedFailure(std::string_view routine);

// For the routines that read the error state and so must leave it as it is.
struct LeavesErrorState {};

class RoutineCall {
  public:
    template <typename... Arguments>
    explicit RoutineCall(std::string_view routine, const Arguments&... arguments) {
        Begin(routine, arguments...);
    }
    template <typename... Arguments>
    RoutineCall(LeavesErrorState, std::string_view routine, const Arguments&... arguments)
        : reportsResult_(false) {
        Begin(routine, arguments...);
    }
    ~RoutineCall();
    RoutineCall(const RoutineCall&) = delete;
    RoutineCall& operator=(const RoutineCall&) = delete;

    // True once the call has failed, on a test's request or through Fail: the routine then gives
    // its failure result and changes nothing.
    [[nodiscard]] bool Failed() const { return result_ != noErr; }
    [[nodiscard]] OSErr Result() const { return result_; }
    void Fail(OSErr error) { result_ = error; }
    // Sets the result and gives it back, for routines that return their OSErr.
    [[nodiscard]] OSErr Finish(OSErr result) {
        result_ = result;
        return result_;
    }

  private:
    template <typename... Arguments>
    void Begin(std::string_view routine, const Arguments&... arguments) {
        if (IsTracing()) {
            try {
                RecordCall(routine, {FormatArgument(arguments)...});
            } catch (const std::bad_alloc&) {
                // The trace is for tests; a call goes on without its entry rather than fail.
            }
        }
        result_ = TakeRequestedFailure(routine);
        failureRequested_ = result_ != noErr;
    }

    // First, so that it is let go last, after the result is reported.
    std::lock_guard<std::recursive_mutex> lock_{EngineLock()};
    OSErr result_ = noErr;
    bool reportsResult_ = true;
    bool failureRequested_ = false;
};

}  // namespace engine
