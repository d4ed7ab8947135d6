#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_test_support.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/quickdraw/ports.h"

namespace engine_control {

bool operator==(const TraceEntry& left, const TraceEntry& right) {
    return left.routine == right.routine && left.arguments == right.arguments;
}

void PrintTo(const TraceEntry& entry, std::ostream* out) {
    *out << entry.routine << "(";
    for (std::size_t index = 0; index < entry.arguments.size(); ++index) {
        *out << (index ? ", " : "") << entry.arguments[index];
    }
    *out << ")";
}

}  // namespace engine_control

namespace {

using engine_control::TraceEntry;
using engine_test::AddressText;
using engine_test::MakeMovie;

// No trace and no pending failure before or after each test.
class EngineControl : public ::testing::Test {
  protected:
    void SetUp() override { engine_control::Reset(); }
    void TearDown() override { engine_control::Reset(); }
};

TEST_F(EngineControl, TheTraceRecordsEachCallWithItsArguments) {
    auto movie = MakeMovie(0);
    FSSpec spec{};
    GrafPtr port = nullptr;
    std::string path = "caf\xE9\\clip.mov";

    engine_control::StartTrace();
    Movie made = NewMovie(newMovieActive);
    SetMovieTimeScale(movie.get(), -3);
    (void)GetMovieTimeScale(nullptr);
    (void)NativePathNameToFSSpec(path.data(), &spec, int32_t(kErrorIfFileNotFound));
    (void)NativePathNameToFSSpec(nullptr, &spec, 0);
    GetPort(&port);
    MacSetPort(nullptr);
    SetMovieActive(movie.get(), true);
    (void)GetMoviesError();
    engine_control::StopTrace();
    DisposeMovie(made);

    const std::vector<TraceEntry> expected = {
        {"NewMovie", {"1"}},
        {"SetMovieTimeScale", {AddressText(movie.get()), "-3"}},
        {"GetMovieTimeScale", {"null"}},
        {"NativePathNameToFSSpec", {"caf\xE9\\clip.mov", AddressText(&spec), "-2147483648"}},
        {"NativePathNameToFSSpec", {"null", AddressText(&spec), "0"}},
        {"GetPort", {AddressText(&port)}},
        {"MacSetPort", {"null"}},
        {"SetMovieActive", {AddressText(movie.get()), "1"}},
        {"GetMoviesError", {}},
    };
    EXPECT_EQ(engine_control::Trace(), expected);
}

TEST_F(EngineControl, TraceOfPicksOneRoutineAndStartTraceBeginsAfresh) {
    auto movie = MakeMovie();
    engine_control::StartTrace();
    SetMovieTimeScale(movie.get(), 30);
    engine_control::StartTrace();
    SetMovieTimeScale(movie.get(), 24);
    (void)GetMovieTimeScale(movie.get());
    SetMovieTimeScale(movie.get(), 25);
    engine_control::StopTrace();
    SetMovieTimeScale(movie.get(), 26);

    const std::vector<TraceEntry> expected = {
        {"SetMovieTimeScale", {AddressText(movie.get()), "24"}},
        {"SetMovieTimeScale", {AddressText(movie.get()), "25"}},
    };
    EXPECT_EQ(engine_control::TraceOf("SetMovieTimeScale"), expected);
    EXPECT_EQ(engine_control::Trace().size(), 3u) << "StopTrace keeps what was recorded";
    EXPECT_TRUE(engine_control::TraceOf("DisposeMovie").empty());
}

TEST_F(EngineControl, ResetStopsTracingAndForgetsRecordAndFailures) {
    auto movie = MakeMovie();
    engine_control::StartTrace();
    (void)GetMovieTimeScale(movie.get());
    engine_control::FailNextCall("GetMovieTimeScale", ioErr);
    engine_control::Reset();
    EXPECT_TRUE(engine_control::Trace().empty());
    EXPECT_EQ(GetMovieTimeScale(movie.get()), kDefaultMovieTimeScale);
    EXPECT_EQ(GetMoviesError(), noErr);
    EXPECT_TRUE(engine_control::Trace().empty());
}

// One row per routine: a call whose observable outcome differs between failing and succeeding.
struct FailureCase {
    const char* routine;
    // Makes the call and gives its outcome as text, with GetMoviesError read right after it.
    std::function<std::pair<std::string, OSErr>()> call;
    std::string failedOutcome;
    std::string succeededOutcome;
    OSErr errorAfterSuccess = noErr;
};

constexpr OSErr kRequested = ioErr;

class RequestedFailures : public EngineControl {
  protected:
    void SetUp() override {
        EngineControl::SetUp();
        port_ = engine::RegisterPort(std::make_unique<engine::PortHolder>(Rect{0, 0, 10, 10}));
    }
    void TearDown() override {
        MacSetPort(nullptr);
        engine::UnregisterPort(port_).reset();
        EngineControl::TearDown();
    }

    // A fresh active movie, no current port, and a clean error state.
    void Prepare() {
        movie_ = MakeMovie();
        MacSetPort(nullptr);
        ClearMoviesStickyError();
    }

    std::vector<FailureCase> Cases() {
        const auto withError = [](std::string outcome) {
            return std::pair<std::string, OSErr>(std::move(outcome), GetMoviesError());
        };
        const auto fileSpecOutcome = [](OSErr result, const FSSpec& spec) {
            return std::to_string(result) + (spec.vRefNum == 0 ? " untouched" : " filled");
        };
        return {
            {"NewMovie",
             [=] {
                 engine_test::OwnedMovie made(NewMovie(0));
                 return withError(made ? "movie" : "null");
             },
             "null", "movie"},
            {"DisposeMovie",
             [=] {
                 DisposeMovie(movie_.get());
                 const auto outcome =
                     withError(engine::FindLiveMovie(movie_.get()) ? "live" : "gone");
                 if (outcome.first == "gone") {
                     (void)movie_.release();
                 }
                 return outcome;
             },
             "live", "gone"},
            {"GetMovieTimeScale",
             [=] { return withError(std::to_string(GetMovieTimeScale(movie_.get()))); }, "0",
             "600"},
            {"SetMovieTimeScale",
             [=] {
                 SetMovieTimeScale(movie_.get(), 1000);
                 return withError(std::to_string(engine::FindLiveMovie(movie_.get())->timeScale));
             },
             "600", "1000"},
            {"GetMovieActive",
             [=] { return withError(std::to_string(GetMovieActive(movie_.get()))); }, "0", "1"},
            {"SetMovieActive",
             [=] {
                 SetMovieActive(movie_.get(), false);
                 return withError(std::to_string(engine::FindLiveMovie(movie_.get())->active));
             },
             "1", "0"},
            {"NativePathNameToFSSpec",
             [=] {
                 FSSpec spec{};
                 char here[] = ".";
                 const OSErr result = NativePathNameToFSSpec(here, &spec, 0);
                 return withError(fileSpecOutcome(result, spec));
             },
             "-36 untouched", "0 filled"},
            {"UTF8PathNameToFSSpec",
             [=] {
                 FSSpec spec{};
                 const OSErr result = UTF8PathNameToFSSpec(".", &spec, 0);
                 return withError(fileSpecOutcome(result, spec));
             },
             "-36 untouched", "0 filled"},
            {"GetPort",
             [=] {
                 MacSetPort(port_);
                 GrafPtr current = port_;
                 GetPort(&current);
                 return withError(current == port_ ? "port" : current ? "other" : "null");
             },
             "null", "port"},
            {"MacSetPort",
             [=] {
                 MacSetPort(port_);
                 const OSErr error = GetMoviesError();
                 return std::pair(std::string(engine::CurrentPort() == port_ ? "port" : "none"),
                                  error);
             },
             "none", "port"},
            {"GetMoviesError",
             [=] {
                 const OSErr reported = GetMoviesError();
                 return withError(std::to_string(reported));
             },
             "-36", "0"},
            {"GetMoviesStickyError",
             [=] { return withError(std::to_string(GetMoviesStickyError())); }, "-36", "0"},
            {"ClearMoviesStickyError",
             [=] {
                 (void)GetMovieTimeScale(nullptr);
                 ClearMoviesStickyError();
                 const OSErr error = GetMoviesError();
                 return std::pair(std::to_string(GetMoviesStickyError()), error);
             },
             "-2010", "0", invalidMovie},
        };
    }

    engine_test::OwnedMovie movie_;
    CGrafPtr port_ = nullptr;
};

TEST_F(RequestedFailures, EachRoutineFailsOnceAsItWouldReallyFail) {
    for (const FailureCase& c : Cases()) {
        SCOPED_TRACE(c.routine);
        Prepare();
        engine_control::FailNextCall(c.routine, kRequested);
        const auto [failedOutcome, failedError] = c.call();
        EXPECT_EQ(failedOutcome, c.failedOutcome);
        EXPECT_EQ(failedError, kRequested);

        Prepare();
        const auto [succeededOutcome, succeededError] = c.call();
        EXPECT_EQ(succeededOutcome, c.succeededOutcome) << "the failure is one-shot";
        EXPECT_EQ(succeededError, c.errorAfterSuccess);
    }
}

TEST_F(RequestedFailures, AFailedCallIsTracedAndSticks) {
    Prepare();
    engine_control::StartTrace();
    engine_control::FailNextCall("GetMovieTimeScale", kRequested);
    EXPECT_EQ(GetMovieTimeScale(movie_.get()), 0);
    EXPECT_EQ(engine_control::TraceOf("GetMovieTimeScale").size(), 1u);
    EXPECT_EQ(GetMoviesStickyError(), kRequested);
}

TEST_F(RequestedFailures, ALaterRequestReplacesAndNoErrWithdraws) {
    Prepare();
    engine_control::FailNextCall("GetMovieTimeScale", ioErr);
    engine_control::FailNextCall("GetMovieTimeScale", memFullErr);
    EXPECT_EQ(GetMovieTimeScale(movie_.get()), 0);
    EXPECT_EQ(GetMoviesError(), memFullErr);
    EXPECT_EQ(GetMovieTimeScale(movie_.get()), kDefaultMovieTimeScale);

    engine_control::FailNextCall("GetMovieTimeScale", ioErr);
    engine_control::FailNextCall("GetMovieTimeScale", noErr);
    EXPECT_EQ(GetMovieTimeScale(movie_.get()), kDefaultMovieTimeScale);
    EXPECT_EQ(GetMoviesError(), noErr);
}

TEST_F(RequestedFailures, OnlyTheNamedRoutineFails) {
    Prepare();
    engine_control::FailNextCall("SetMovieTimeScale", kRequested);
    EXPECT_EQ(GetMovieTimeScale(movie_.get()), kDefaultMovieTimeScale);
    EXPECT_EQ(GetMoviesError(), noErr);
    SetMovieTimeScale(movie_.get(), 30);
    EXPECT_EQ(GetMoviesError(), kRequested);
    EXPECT_EQ(GetMovieTimeScale(movie_.get()), kDefaultMovieTimeScale);
}

}  // namespace
