// The playback, settings and editing routines go through the engine's routine frame: each is
// traced with its arguments, fails once on request changing nothing, and refuses a movie that is
// not live.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/model_test_support.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/playback_constants.h"
#include "platform/engine/model/movies.h"

namespace {

constexpr Fixed kOne = 0x10000;

// Everything about a movie that these routines could change.
struct MovieState {
    int64_t time;
    Fixed rate;
    bool active;
    std::optional<engine::TimeBounds> segment;
    int32_t hints;
    CGrafPtr port;
    bool needsRedraw;
    bool changed;
    std::size_t trackCount;
    std::vector<std::vector<engine::EditListEntry>> edits;
    int64_t selectionTime;
    int64_t selectionDuration;

    explicit MovieState(const MovieRecord& movie)
        : time(engine::MovieCurrentTime(movie)),
          rate(movie.timeBase.Rate()),
          active(movie.active),
          segment(movie.playback.activeSegment),
          hints(movie.playback.playHints),
          port(movie.playback.port),
          needsRedraw(movie.playback.needsRedraw),
          changed(movie.changed),
          trackCount(movie.tracks.size()),
          selectionTime(movie.selectionTime),
          selectionDuration(movie.selectionDuration) {
        for (const auto& track : movie.tracks) {
            edits.push_back(track->edits);
        }
    }
    bool operator==(const MovieState& other) const {
        const bool sameSegment = segment.has_value() == other.segment.has_value() &&
                                 (!segment || (segment->start == other.segment->start &&
                                               segment->end == other.segment->end));
        return time == other.time && rate == other.rate && active == other.active && sameSegment &&
               hints == other.hints && port == other.port && needsRedraw == other.needsRedraw &&
               changed == other.changed && trackCount == other.trackCount && edits == other.edits &&
               selectionTime == other.selectionTime && selectionDuration == other.selectionDuration;
    }
};

struct RoutineCase {
    const char* routine;
    std::function<void(Movie)> call;
    // The arguments after the movie, as the trace shows them.
    std::vector<std::string> arguments;
    // Puts the movie where the call has something to change.
    std::function<void(MovieRecord&)> prepare = [](MovieRecord&) {};
    bool changesTheMovie = true;
};

class PlaybackRoutineCalls : public testing::Test {
  protected:
    void SetUp() override {
        engine_control::UseTestClock(true);
        movie_ = engine_test::MakeMovie(0);
        source_ = engine_test::MakeMovie();
        model_test::AddOneSampleTrack(movie_.get(), VideoMediaType, 600, 6000);
        model_test::AddOneSampleTrack(source_.get(), SoundMediaType, 600, 600);
        const Rect bounds = {0, 0, 4, 4};
        ASSERT_EQ(NewGWorld(&world_, 32, &bounds, nullptr, nullptr, 0), noErr);
        SetMovieSelection(movie_.get(), 600, 1200);
        SetMovieTimeValue(movie_.get(), 3000);
        ClearMovieChanged(movie_.get());
    }
    void TearDown() override {
        DisposeGWorld(world_);
        movie_.reset();
        source_.reset();
        engine_control::Reset();
        engine_control::UseTestClock(false);
    }

    MovieRecord& Record() const { return *engine::FindLiveMovie(movie_.get()); }

    std::vector<RoutineCase> Cases() const {
        Movie from = source_.get();
        GWorldPtr port = world_;
        return {
            {"SetMovieActiveSegment",
             [](Movie m) { SetMovieActiveSegment(m, 600, 600); },
             {"600", "600"}},
            {"StartMovie", [](Movie m) { StartMovie(m); }, {}},
            {"StopMovie",
             [](Movie m) { StopMovie(m); },
             {},
             [](MovieRecord& movie) { engine::SetMovieTimeBaseRate(movie, kOne); }},
            {"GoToBeginningOfMovie", [](Movie m) { GoToBeginningOfMovie(m); }, {}},
            {"GoToEndOfMovie", [](Movie m) { GoToEndOfMovie(m); }, {}},
            {"SetMoviePlayHints",
             [](Movie m) { SetMoviePlayHints(m, hintsHighQuality, hintsHighQuality); },
             {"256", "256"}},
            {"UpdateMovie", [](Movie m) { (void)UpdateMovie(m); }, {}},
            {"ClearMovieChanged",
             [](Movie m) { ClearMovieChanged(m); },
             {},
             [](MovieRecord& movie) { movie.changed = true; }},
            {"SetMovieGWorld",
             [port](Movie m) { SetMovieGWorld(m, port, nullptr); },
             {engine_test::AddressText(port), "null"}},
            {"LoadMovieIntoRam",
             [](Movie m) { (void)LoadMovieIntoRam(m, 0, 600, keepInRam); },
             {"0", "600", "1"},
             [](MovieRecord&) {},
             false},
            {"AddMovieSelection",
             [from](Movie m) { AddMovieSelection(m, from); },
             {engine_test::AddressText(from)}},
            {"ClearMovieSelection", [](Movie m) { ClearMovieSelection(m); }, {}},
        };
    }

    engine_test::OwnedMovie movie_;
    engine_test::OwnedMovie source_;
    GWorldPtr world_ = nullptr;
};

TEST_F(PlaybackRoutineCalls, EachIsTracedWithItsArguments) {
    for (const RoutineCase& c : Cases()) {
        c.prepare(Record());
        engine_control::StartTrace();
        c.call(movie_.get());
        const auto calls = engine_control::TraceOf(c.routine);
        engine_control::StopTrace();
        ASSERT_EQ(calls.size(), 1u) << c.routine;
        std::vector<std::string> expected = {engine_test::AddressText(movie_.get())};
        expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(calls[0].arguments, expected) << c.routine;
    }
}

TEST_F(PlaybackRoutineCalls, EachFailsOnceOnRequestAndChangesNothing) {
    const std::size_t count = Cases().size();
    for (std::size_t index = 0; index < count; ++index) {
        // A fresh movie for each; the cases name the handles of the movies they are made for.
        TearDown();
        SetUp();
        const RoutineCase c = Cases()[index];
        SCOPED_TRACE(c.routine);
        c.prepare(Record());
        const MovieState before(Record());
        engine_control::FailNextCall(c.routine, memFullErr);
        c.call(movie_.get());
        EXPECT_EQ(GetMoviesError(), memFullErr);
        EXPECT_TRUE(MovieState(Record()) == before);

        c.call(movie_.get());
        EXPECT_EQ(GetMoviesError(), noErr) << "the failure was for one call only";
        EXPECT_EQ(!(MovieState(Record()) == before), c.changesTheMovie);
    }
}

// The routines that read: what they give when they fail, which a live movie set up here does not.
struct ReaderCase {
    const char* routine;
    std::function<std::string(Movie)> read;
    std::string onFailure;
};

std::vector<ReaderCase> Readers() {
    return {
        {"GetMovieActiveSegment",
         [](Movie m) {
             TimeValue start = 7, duration = 7;
             GetMovieActiveSegment(m, &start, &duration);
             return std::to_string(start) + " " + std::to_string(duration);
         },
         "-1 0"},
        {"IsMovieDone", [](Movie m) { return std::to_string(IsMovieDone(m)); }, "0"},
        {"HasMovieChanged", [](Movie m) { return std::to_string(HasMovieChanged(m)); }, "0"},
        {"GetMovieGWorld",
         [](Movie m) {
             CGrafPtr port = nullptr;
             GDHandle device = nullptr;
             GetMovieGWorld(m, &port, &device);
             return engine_test::AddressText(port) + " " + engine_test::AddressText(device);
         },
         engine_test::AddressText(nullptr) + " " + engine_test::AddressText(nullptr)},
        {"GetMovieLoadState", [](Movie m) { return std::to_string(GetMovieLoadState(m)); },
         std::to_string(kMovieLoadStateError)},
    };
}

TEST_F(PlaybackRoutineCalls, ReadersGiveTheirFailureResultOnRequest) {
    SetMovieActiveSegment(movie_.get(), 600, 600);
    GoToEndOfMovie(movie_.get());
    SetMovieGWorld(movie_.get(), world_, nullptr);
    Record().changed = true;
    Movie disposed = NewMovie(0);
    DisposeMovie(disposed);
    for (const ReaderCase& c : Readers()) {
        SCOPED_TRACE(c.routine);
        const std::string live = c.read(movie_.get());
        EXPECT_EQ(GetMoviesError(), noErr);
        EXPECT_NE(live, c.onFailure);
        engine_control::FailNextCall(c.routine, memFullErr);
        EXPECT_EQ(c.read(movie_.get()), c.onFailure);
        EXPECT_EQ(GetMoviesError(), memFullErr);
        EXPECT_EQ(c.read(movie_.get()), live) << "reading changed nothing";
        EXPECT_EQ(c.read(disposed), c.onFailure);
        EXPECT_EQ(GetMoviesError(), invalidMovie);
    }
}

TEST_F(PlaybackRoutineCalls, EachRefusesAMovieThatIsNotLive) {
    Movie disposed = NewMovie(0);
    DisposeMovie(disposed);
    for (const RoutineCase& c : Cases()) {
        c.call(disposed);
        EXPECT_EQ(GetMoviesError(), invalidMovie) << c.routine;
    }
}

}  // namespace
