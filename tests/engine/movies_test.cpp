#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/model/movies.h"

namespace {

using engine_test::MakeMovie;

TEST(NewMovie, StartsWithQuickTimesDefaultsAndActiveAsFlagsSay) {
    struct Case {
        int32_t flags;
        bool active;
    };
    const Case cases[] = {
        {0, false},
        {newMovieActive, true},
        {newMovieActive | newMovieDontAutoAlternates, true},
        {newMovieDontResolveDataRefs | newMovieDontAskUnresolvedDataRefs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const std::size_t liveBefore = engine::LiveMovieCount();
        auto movie = MakeMovie(c.flags);
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(GetMoviesError(), noErr);
        EXPECT_EQ(engine::LiveMovieCount(), liveBefore + 1);

        EXPECT_EQ(GetMovieActive(movie.get()), c.active);
        EXPECT_EQ(GetMovieTimeScale(movie.get()), 600);
        const MovieRecord* record = engine::FindLiveMovie(movie.get());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->timeBase.Rate(), 0);
        EXPECT_EQ(engine::MovieCurrentTime(*record), 0);
    }
}

TEST(NewMovie, EachCallMakesADistinctMovie) {
    auto first = MakeMovie();
    auto second = MakeMovie();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    SetMovieTimeScale(first.get(), 30);
    EXPECT_EQ(GetMovieTimeScale(second.get()), 600);
}

TEST(DisposeMovie, TakesTheMovieOutOfTheLiveSet) {
    const std::size_t liveBefore = engine::LiveMovieCount();
    Movie movie = NewMovie(0);
    ASSERT_NE(movie, nullptr);
    DisposeMovie(movie);
    EXPECT_EQ(GetMoviesError(), noErr);
    EXPECT_EQ(engine::LiveMovieCount(), liveBefore);
    EXPECT_EQ(engine::FindLiveMovie(movie), nullptr);

    DisposeMovie(movie);
    EXPECT_EQ(GetMoviesError(), invalidMovie) << "a second disposal is refused";
    EXPECT_EQ(engine::LiveMovieCount(), liveBefore);
}

TEST(MovieTimeScale, PositiveScalesAreKept) {
    auto movie = MakeMovie();
    for (const TimeScale scale : {1, 24, 2997, 44100, INT_MAX}) {
        SetMovieTimeScale(movie.get(), scale);
        EXPECT_EQ(GetMoviesError(), noErr) << scale;
        EXPECT_EQ(GetMovieTimeScale(movie.get()), scale);
    }
}

TEST(MovieTimeScale, ZeroAndNegativeScalesAreRefusedAndChangeNothing) {
    auto movie = MakeMovie();
    SetMovieTimeScale(movie.get(), 2997);
    for (const TimeScale scale : {0, -1, -600, INT_MIN}) {
        SetMovieTimeScale(movie.get(), scale);
        EXPECT_EQ(GetMoviesError(), paramErr) << scale;
        EXPECT_EQ(GetMovieTimeScale(movie.get()), 2997) << scale;
    }
}

TEST(MovieActive, SetMovieActiveTurnsItOnAndOff) {
    auto movie = MakeMovie(0);
    SetMovieActive(movie.get(), true);
    EXPECT_EQ(GetMoviesError(), noErr);
    EXPECT_TRUE(GetMovieActive(movie.get()));
    SetMovieActive(movie.get(), false);
    EXPECT_FALSE(GetMovieActive(movie.get()));
}

// Every movie routine, called with a handle the engine did not make or has disposed of, fails with
// invalidMovie, gives its neutral result and touches no live movie. Under AddressSanitizer the
// disposed handle also proves the engine never reads through it.
TEST(LiveMovies, HandlesThatAreNotLiveMoviesAreRefused) {
    MovieRecord imitation{true};
    Movie disposed = NewMovie(newMovieActive);
    DisposeMovie(disposed);
    auto live = MakeMovie();
    SetMovieTimeScale(live.get(), 1000);
    const std::vector<std::pair<const char*, Movie>> notLive = {
        {"null", nullptr},
        {"a record the engine did not make", &imitation},
        {"a disposed movie", disposed},
        {"an address inside a live movie",
         reinterpret_cast<Movie>(reinterpret_cast<char*>(live.get()) + 2)},
    };
    struct Routine {
        const char* name;
        std::function<std::string(Movie)> call;  // the routine's result, as text
        std::string neutralResult;
    };
    const std::vector<Routine> routines = {
        {"GetMovieTimeScale", [](Movie m) { return std::to_string(GetMovieTimeScale(m)); }, "0"},
        {"GetMovieActive", [](Movie m) { return std::to_string(GetMovieActive(m)); }, "0"},
        {"SetMovieTimeScale",
         [](Movie m) {
             SetMovieTimeScale(m, 30);
             return std::string();
         },
         ""},
        {"SetMovieActive",
         [](Movie m) {
             SetMovieActive(m, false);
             return std::string();
         },
         ""},
        {"DisposeMovie",
         [](Movie m) {
             DisposeMovie(m);
             return std::string();
         },
         ""},
    };
    const std::size_t liveBefore = engine::LiveMovieCount();
    for (const auto& [what, handle] : notLive) {
        for (const Routine& routine : routines) {
            SCOPED_TRACE(std::string(routine.name) + " on " + what);
            EXPECT_EQ(routine.call(handle), routine.neutralResult);
            EXPECT_EQ(GetMoviesError(), invalidMovie);
        }
    }
    EXPECT_EQ(engine::LiveMovieCount(), liveBefore);
    EXPECT_EQ(GetMovieTimeScale(live.get()), 1000);
    EXPECT_TRUE(GetMovieActive(live.get()));
    EXPECT_EQ(imitation.timeScale, kDefaultMovieTimeScale);
    EXPECT_TRUE(imitation.active);
}

}  // namespace
