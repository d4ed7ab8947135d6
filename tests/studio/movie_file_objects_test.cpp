// Host movie objects for movie files: opened as the real runtime opens them, owning the movie and
// the open file until they die; the engine's error when a file cannot be opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movie_file_fixtures.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/studio/engine_errors.h"
#include "platform/studio/host.h"

namespace studio {
namespace {

using engine_control::TraceOf;

class MovieObjectsFromFiles : public testing::Test {
  protected:
    void SetUp() override { engine_control::Reset(); }
    void TearDown() override { engine_control::Reset(); }
};

TEST_F(MovieObjectsFromFiles, OpenAsTheRuntimeDoesAndCloseWhenTheObjectDies) {
    const std::string path = studio_test::TestPatternMovie();
    Host host;
    const Ledger before = host.ledger();
    engine_control::StartTrace();
    OSErr error = paramErr;
    Object* object = host.NewMovieObjectFromFile(path, &error);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(error, noErr);
    EXPECT_EQ(host.ClassOf(object), "movie");
    EXPECT_EQ(host.ReferenceCount(object), 1);
    Movie movie = host.MovieOf(object);
    ASSERT_NE(movie, nullptr);

    // Read only, the first movie in the file, made active.
    ASSERT_EQ(TraceOf("OpenMovieFile").size(), 1u);
    EXPECT_EQ(TraceOf("OpenMovieFile")[0].arguments.at(2), std::to_string(fsRdPerm));
    ASSERT_EQ(TraceOf("NewMovieFromFile").size(), 1u);
    EXPECT_EQ(TraceOf("NewMovieFromFile")[0].arguments.at(4), std::to_string(newMovieActive));
    EXPECT_TRUE(GetMovieActive(movie));
    EXPECT_TRUE(TraceOf("DisposeMovie").empty());
    EXPECT_TRUE(TraceOf("CloseMovieFile").empty());

    // A second reference keeps the movie; the last one disposes of it and closes the file.
    host.Lock(object);
    host.Release(object);
    EXPECT_TRUE(TraceOf("DisposeMovie").empty());
    host.Release(object);
    EXPECT_EQ(TraceOf("DisposeMovie").size(), 1u);
    EXPECT_EQ(TraceOf("CloseMovieFile").size(), 1u);
    EXPECT_FALSE(GetMovieActive(movie));
    EXPECT_EQ(GetMoviesError(), invalidMovie);
    EXPECT_EQ(host.ledger(), before) << Describe(host.ledger());
    EXPECT_TRUE(host.faults().empty());
}

TEST_F(MovieObjectsFromFiles, MoviesStillAliveGoWithTheirHost) {
    const std::string path = studio_test::TestPatternMovie();
    engine_control::StartTrace();
    {
        Host host;
        OSErr error = paramErr;
        ASSERT_NE(host.NewMovieObjectFromFile(path, &error), nullptr);
        ASSERT_NE(host.NewMovieObjectFromFile(path, &error), nullptr);
    }
    EXPECT_EQ(TraceOf("DisposeMovie").size(), 2u);
    EXPECT_EQ(TraceOf("CloseMovieFile").size(), 2u);
}

TEST_F(MovieObjectsFromFiles, AFileThatCannotBeOpenedGivesTheEnginesErrorAndNoObject) {
    const std::string path = studio_test::TestPatternMovie();
    struct Case {
        const char* what;
        std::string path;
        const char* failingRoutine;
        OSErr error;
        std::size_t filesClosed;  // a file opened before the failure is closed again
    };
    const Case cases[] = {
        {"no such file", path + ".not-there", "", fnfErr, 0},
        {"a name the engine refuses", path, "UTF8PathNameToFSSpec", bdNamErr, 0},
        {"a file that cannot be opened", path, "OpenMovieFile", permErr, 0},
        {"a file without a readable movie", path, "NewMovieFromFile", invalidMovie, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        const Ledger before = host.ledger();
        engine_control::StartTrace();
        if (*c.failingRoutine != '\0') {
            engine_control::FailNextCall(c.failingRoutine, c.error);
        }
        OSErr error = noErr;
        EXPECT_EQ(host.NewMovieObjectFromFile(c.path, &error), nullptr);
        EXPECT_EQ(error, c.error) << DescribeEngineError(error);
        EXPECT_EQ(TraceOf("CloseMovieFile").size(), c.filesClosed);
        EXPECT_EQ(host.ledger(), before) << Describe(host.ledger());
        engine_control::Reset();
    }
}

TEST(EngineErrors, NamedAsQuickTimeNamesThem) {
    EXPECT_EQ(DescribeEngineError(fnfErr), "error -43 (fnfErr)");
    EXPECT_EQ(DescribeEngineError(invalidMovie), "error -2010 (invalidMovie)");
    EXPECT_EQ(DescribeEngineError(noMovieFound), "error -2048 (noMovieFound)");
    EXPECT_EQ(DescribeEngineError(-51), "error -51 (rfNumErr)");
    EXPECT_EQ(DescribeEngineError(-12345), "error -12345 (unknown)");
    EXPECT_EQ(EngineErrorName(noErr), "noErr");
    EXPECT_EQ(EngineErrorName(1), "");
}

}  // namespace
}  // namespace studio
