#include <gtest/gtest.h>

#include "engine/engine_test_support.h"
#include "platform/engine/base/movie_toolbox.h"

namespace {

using engine_test::MakeMovie;

TEST(MoviesError, EveryCallSetsTheLastResultSuccessIncluded) {
    auto movie = MakeMovie();
    ASSERT_NE(movie, nullptr);

    EXPECT_EQ(GetMovieTimeScale(nullptr), 0);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
    EXPECT_EQ(GetMovieTimeScale(movie.get()), kDefaultMovieTimeScale);
    EXPECT_EQ(GetMoviesError(), noErr) << "a success clears the last failure";

    SetMovieTimeScale(movie.get(), 0);
    EXPECT_EQ(GetMoviesError(), paramErr);
    MacSetPort(nullptr);
    EXPECT_EQ(GetMoviesError(), noErr) << "QuickDraw's routines report through it too";
}

TEST(MoviesError, ReadingTheErrorStateLeavesItAsItIs) {
    SetMovieTimeScale(nullptr, 600);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
    (void)GetMoviesStickyError();
    EXPECT_EQ(GetMoviesError(), invalidMovie);
    ClearMoviesStickyError();
    EXPECT_EQ(GetMoviesError(), invalidMovie);
}

TEST(MoviesError, StickyErrorKeepsTheFirstFailureSinceCleared) {
    auto movie = MakeMovie();
    ClearMoviesStickyError();
    EXPECT_EQ(GetMoviesStickyError(), noErr);

    (void)GetMovieTimeScale(movie.get());
    EXPECT_EQ(GetMoviesStickyError(), noErr) << "successes are not sticky";
    DisposeMovie(nullptr);
    SetMovieTimeScale(movie.get(), -1);
    (void)GetMovieTimeScale(movie.get());
    EXPECT_EQ(GetMoviesError(), noErr);
    EXPECT_EQ(GetMoviesStickyError(), invalidMovie) << "the later paramErr does not replace it";

    ClearMoviesStickyError();
    EXPECT_EQ(GetMoviesStickyError(), noErr);
    SetMovieTimeScale(movie.get(), -1);
    EXPECT_EQ(GetMoviesStickyError(), paramErr);
    ClearMoviesStickyError();
}

}  // namespace
