// Editing a movie through its selection: AddMovieSelection and ClearMovieSelection on movies made
// with the creation routines, and the edit lists, durations and selections they leave.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/model_test_support.h"
#include "engine/movie_file_fixtures.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/files/progress.h"
#include "platform/engine/model/movie_model.h"

namespace {

using engine_test::OwnedMovie;

constexpr Fixed kOne = 0x10000;

// An edit as the test states it; media time -1 is empty time.
struct Edit {
    int64_t duration;
    int64_t mediaTime;
    Fixed rate = kOne;
};
bool operator==(const Edit& a, const Edit& b) {
    return a.duration == b.duration && a.mediaTime == b.mediaTime && a.rate == b.rate;
}
void PrintTo(const Edit& edit, std::ostream* out) {
    *out << "{" << edit.duration << ", " << edit.mediaTime << ", " << edit.rate / 65536.0 << "}";
}

std::vector<Edit> EditsOf(Track track) {
    std::vector<Edit> edits;
    for (const engine::EditListEntry& entry : engine::FindLiveTrack(track)->edits) {
        edits.push_back({entry.trackDuration, entry.mediaTime, entry.mediaRate});
    }
    return edits;
}

struct Insert {
    TimeValue trackStart;
    TimeValue mediaTime;
    TimeValue mediaDuration;
    Fixed rate = kOne;
};

// A track whose media holds `samples` samples of `sampleDuration` units each, in `mediaScale`,
// with the inserts made in order.
struct TrackPlan {
    TimeScale mediaScale;
    uint32_t samples;
    TimeValue sampleDuration;
    std::vector<Insert> inserts;
    OSType mediaType = VideoMediaType;
};

Track AddTrack(Movie movie, const TrackPlan& plan) {
    Track track = NewMovieTrack(movie, 0, 0, 0);
    EXPECT_NE(track, nullptr);
    Media media = NewTrackMedia(track, plan.mediaType, plan.mediaScale, nullptr, 0);
    EXPECT_NE(media, nullptr);
    auto description = model_test::PlainDescription(0x64617461);  // 'data'
    for (uint32_t sample = 0; sample < plan.samples; ++sample) {
        auto data = model_test::HandleOf(model_test::SampleText(sample, 4));
        EXPECT_EQ(AddMediaSample(media, data.get(), 0, 4, plan.sampleDuration,
                                 model_test::AsDescription(description), 1, 0, nullptr),
                  noErr);
    }
    for (const Insert& insert : plan.inserts) {
        EXPECT_EQ(InsertMediaIntoTrack(track, insert.trackStart, insert.mediaTime,
                                       insert.mediaDuration, insert.rate),
                  noErr);
    }
    return track;
}

OwnedMovie MovieOf(TimeScale scale, const std::vector<TrackPlan>& tracks) {
    OwnedMovie movie = engine_test::MakeMovie();
    SetMovieTimeScale(movie.get(), scale);
    for (const TrackPlan& plan : tracks) {
        AddTrack(movie.get(), plan);
    }
    return movie;
}

std::vector<std::vector<Edit>> AllEdits(Movie movie) {
    std::vector<std::vector<Edit>> edits;
    for (int32_t index = 1; index <= GetMovieTrackCount(movie); ++index) {
        edits.push_back(EditsOf(GetMovieIndTrack(movie, index)));
    }
    return edits;
}

struct Selection {
    TimeValue start;
    TimeValue duration;
};
Selection SelectionOf(Movie movie) {
    Selection selection{-1, -1};
    GetMovieSelection(movie, &selection.start, &selection.duration);
    return selection;
}

// The bytes of the sample at `time` of the track's media.
std::string SampleAt(Track track, TimeValue time) {
    auto data = model_test::HandleOf("");
    EXPECT_EQ(GetMediaSample(GetTrackMedia(track), data.get(), 0, nullptr, time, nullptr, nullptr,
                             nullptr, nullptr, 1, nullptr, nullptr),
              noErr);
    return model_test::HandleText(data.get());
}

// ---- ClearMovieSelection --------------------------------------------------------------------

// One track of ten seconds in 600ths, its media one sample long.
const TrackPlan kTenSeconds = {600, 1, 6000, {{0, 0, 6000}}};
// Empty until 3000, then 1200 of media.
const TrackPlan kLateTrack = {600, 1, 1200, {{3000, 0, 1200}}};
// Media of 10 s in 1000ths played at double speed: 5 s of movie.
const TrackPlan kDoubleSpeed = {1000, 1, 10000, {{0, 0, 10000, 2 * kOne}}};
// Media, empty, media, empty, media.
const TrackPlan kGaps = {600, 3, 600, {{600, 0, 600}, {1800, 600, 600}, {3000, 1200, 600}}};

struct ClearCase {
    const char* name;
    std::vector<TrackPlan> tracks;
    Selection selection;
    std::vector<std::vector<Edit>> edits;
    TimeValue duration;
};

void PrintTo(const ClearCase& c, std::ostream* out) {
    *out << c.name;
}

class ClearingTheSelection : public testing::TestWithParam<ClearCase> {};

TEST_P(ClearingTheSelection, TakesTheSelectedTimeOutOfEveryTrack) {
    const ClearCase& c = GetParam();
    OwnedMovie movie = MovieOf(600, c.tracks);
    SetMovieSelection(movie.get(), c.selection.start, c.selection.duration);
    ClearMovieChanged(movie.get());
    ClearMovieSelection(movie.get());
    EXPECT_EQ(GetMoviesError(), noErr);
    EXPECT_EQ(AllEdits(movie.get()), c.edits);
    EXPECT_EQ(GetMovieDuration(movie.get()), c.duration);
    EXPECT_EQ(SelectionOf(movie.get()).start, c.selection.start);
    EXPECT_EQ(SelectionOf(movie.get()).duration, 0) << "empty at its old start";
    EXPECT_TRUE(HasMovieChanged(movie.get()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClearingTheSelection,
    testing::Values(
        ClearCase{"the middle of one edit",
                  {kTenSeconds},
                  {1200, 600},
                  {{{1200, 0}, {4200, 1800}}},
                  5400},
        ClearCase{"the start", {kTenSeconds}, {0, 600}, {{{5400, 600}}}, 5400},
        ClearCase{"the end", {kTenSeconds}, {5400, 600}, {{{5400, 0}}}, 5400},
        ClearCase{"everything", {kTenSeconds}, {0, 6000}, {{}}, 0},
        ClearCase{"empty time before the media",
                  {kLateTrack},
                  {1000, 1000},
                  {{{2000, -1}, {1200, 0}}},
                  3200},
        ClearCase{"into the media", {kLateTrack}, {2500, 1000}, {{{2500, -1}, {700, 500}}}, 3200},
        ClearCase{"all of a track's media leaves no empty time behind",
                  {kTenSeconds, kLateTrack},
                  {2000, 3000},
                  {{{2000, 0}, {1000, 5000}}, {}},
                  3000},
        ClearCase{"a track that ends before the selection is left as it was",
                  {kTenSeconds, {600, 1, 600, {{0, 0, 600}}}},
                  {1200, 600},
                  {{{1200, 0}, {4200, 1800}}, {{600, 0}}},
                  5400},
        ClearCase{"media played at double speed",
                  {kDoubleSpeed},
                  {600, 600},
                  {{{600, 0, 2 * kOne}, {1800, 4000, 2 * kOne}}},
                  2400},
        ClearCase{"empty edits that come together become one",
                  {kGaps},
                  {1800, 600},
                  {{{600, -1}, {600, 0}, {1200, -1}, {600, 1200}}},
                  3000},
        ClearCase{"across several edits",
                  {kGaps},
                  {900, 2400},
                  {{{600, -1}, {300, 0}, {300, 1500}}},
                  1200}));

TEST(ClearMovieSelection, AnEmptySelectionChangesNothing) {
    OwnedMovie movie = MovieOf(600, {kTenSeconds, kLateTrack});
    SetMovieSelection(movie.get(), 1200, 0);
    ClearMovieChanged(movie.get());
    const auto before = AllEdits(movie.get());
    ClearMovieSelection(movie.get());
    EXPECT_EQ(GetMoviesError(), noErr);
    EXPECT_EQ(AllEdits(movie.get()), before);
    EXPECT_EQ(GetMovieDuration(movie.get()), 6000);
    EXPECT_FALSE(HasMovieChanged(movie.get()));
}

TEST(ClearMovieSelection, TheTimeStaysWhereItWasWithinTheShorterMovie) {
    engine_control::UseTestClock(true);
    struct Case {
        TimeValue time;
        TimeValue expected;
    };
    for (const Case& c : {Case{3000, 3000}, Case{6000, 4800}, Case{100, 100}}) {
        OwnedMovie movie = MovieOf(600, {kTenSeconds});
        SetMovieTimeValue(movie.get(), c.time);
        SetMovieSelection(movie.get(), 0, 1200);
        ClearMovieSelection(movie.get());
        EXPECT_EQ(GetMovieTime(movie.get(), nullptr), c.expected) << c.time;
    }
    OwnedMovie movie = MovieOf(600, {kTenSeconds});
    SetMovieActiveSegment(movie.get(), 4800, 1200);
    SetMovieSelection(movie.get(), 0, 1200);
    ClearMovieSelection(movie.get());
    GoToEndOfMovie(movie.get());
    EXPECT_EQ(GetMovieTime(movie.get(), nullptr), 4800) << "the segment ends with the movie";
    engine_control::UseTestClock(false);
}

TEST(ClearMovieSelection, FailuresChangeNothing) {
    OwnedMovie movie = MovieOf(600, {kTenSeconds});
    SetMovieSelection(movie.get(), 600, 600);
    const auto before = AllEdits(movie.get());
    engine_control::FailNextCall("ClearMovieSelection", memFullErr);
    ClearMovieSelection(movie.get());
    EXPECT_EQ(GetMoviesError(), memFullErr);
    EXPECT_EQ(AllEdits(movie.get()), before);
    EXPECT_EQ(SelectionOf(movie.get()).duration, 600);

    Movie disposed = NewMovie(0);
    DisposeMovie(disposed);
    ClearMovieSelection(disposed);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
}

// ---- AddMovieSelection ----------------------------------------------------------------------

// As in the Movie Toolbox it gives nothing back: callers read its error from GetMoviesError.
static_assert(std::is_void_v<decltype(AddMovieSelection(Movie{}, Movie{}))>,
              "AddMovieSelection returns nothing");

struct AddCase {
    const char* name;
    TimeScale destinationScale;
    std::vector<TrackPlan> destination;
    Selection selection;
    TimeScale sourceScale;
    std::vector<TrackPlan> source;
    // The tracks added, after the destination's own.
    std::vector<std::vector<Edit>> added;
    TimeValue duration;
    Selection selectionAfter;
};

void PrintTo(const AddCase& c, std::ostream* out) {
    *out << c.name;
}

class AddingASelection : public testing::TestWithParam<AddCase> {};

TEST_P(AddingASelection, AddsTheSourcesTracksInParallel) {
    const AddCase& c = GetParam();
    OwnedMovie destination = MovieOf(c.destinationScale, c.destination);
    OwnedMovie source = MovieOf(c.sourceScale, c.source);
    SetMovieSelection(destination.get(), c.selection.start, c.selection.duration);
    // The source's own selection plays no part.
    SetMovieSelection(source.get(), 0, 1);
    const auto ownBefore = AllEdits(destination.get());
    const auto sourceBefore = AllEdits(source.get());
    ClearMovieChanged(destination.get());

    AddMovieSelection(destination.get(), source.get());
    EXPECT_EQ(GetMoviesError(), noErr);

    auto edits = AllEdits(destination.get());
    ASSERT_EQ(edits.size(), ownBefore.size() + c.added.size());
    const std::vector<std::vector<Edit>> own(edits.begin(), edits.begin() + ownBefore.size());
    const std::vector<std::vector<Edit>> added(edits.begin() + ownBefore.size(), edits.end());
    EXPECT_EQ(own, ownBefore) << "no time is inserted into the tracks already there";
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(GetMovieDuration(destination.get()), c.duration);
    EXPECT_EQ(SelectionOf(destination.get()).start, c.selectionAfter.start);
    EXPECT_EQ(SelectionOf(destination.get()).duration, c.selectionAfter.duration);
    EXPECT_EQ(HasMovieChanged(destination.get()), !c.added.empty());
    EXPECT_EQ(AllEdits(source.get()), sourceBefore) << "the source stays as it was";
}

const TrackPlan kOneSecond = {600, 1, 600, {{0, 0, 600}}};
const TrackPlan kHalfSecond = {600, 1, 300, {{0, 0, 300}}};
const TrackPlan kTwoSeconds = {600, 1, 1200, {{0, 0, 1200}}};

INSTANTIATE_TEST_SUITE_P(Cases, AddingASelection,
                         testing::Values(AddCase{"no selection: at its start, at the source's pace",
                                                 600,
                                                 {kOneSecond},
                                                 {600, 0},
                                                 600,
                                                 {kHalfSecond},
                                                 {{{600, -1}, {300, 0}}},
                                                 900,
                                                 {600, 300}},
                                         AddCase{"no selection, a source in another scale",
                                                 600,
                                                 {kOneSecond},
                                                 {0, 0},
                                                 1200,
                                                 {{1200, 1, 1200, {{0, 0, 1200}}}},
                                                 {{{600, 0}}},
                                                 600,
                                                 {0, 600}},
                                         AddCase{"into an empty movie",
                                                 600,
                                                 {},
                                                 {0, 0},
                                                 600,
                                                 {kHalfSecond},
                                                 {{{300, 0}}},
                                                 300,
                                                 {0, 300}},
                                         AddCase{"scaled down onto the selection",
                                                 600,
                                                 {kOneSecond},
                                                 {0, 600},
                                                 600,
                                                 {kTwoSeconds},
                                                 {{{600, 0, 2 * kOne}}},
                                                 600,
                                                 {0, 600}},
                                         AddCase{"scaled up onto the selection",
                                                 600,
                                                 {kTwoSeconds},
                                                 {300, 900},
                                                 600,
                                                 {kHalfSecond},
                                                 {{{300, -1}, {900, 0, kOne / 3}}},
                                                 1200,
                                                 {300, 900}},
                                         AddCase{"scaled from another time scale",
                                                 600,
                                                 {kTwoSeconds},
                                                 {600, 600},
                                                 1000,
                                                 {{1000, 1, 3000, {{0, 0, 3000}}}},
                                                 {{{600, -1}, {600, 0, 3 * kOne}}},
                                                 1200,
                                                 {600, 600}},
                                         AddCase{"a source's empty time is scaled too",
                                                 600,
                                                 {kTwoSeconds},
                                                 {300, 300},
                                                 600,
                                                 {{600, 1, 900, {{300, 0, 900}}}},
                                                 {{{375, -1}, {225, 0, 4 * kOne}}},
                                                 1200,
                                                 {300, 300}},
                                         AddCase{"every track keeps its place in the source",
                                                 600,
                                                 {kTwoSeconds},
                                                 {0, 300},
                                                 600,
                                                 {kTwoSeconds, {600, 1, 600, {{600, 0, 600}}}},
                                                 {{{300, 0, 4 * kOne}},
                                                  {{150, -1}, {150, 0, 4 * kOne}}},
                                                 1200,
                                                 {0, 300}},
                                         AddCase{"tracks with nothing to play are left out",
                                                 600,
                                                 {kOneSecond},
                                                 {0, 0},
                                                 600,
                                                 {kHalfSecond, {600, 0, 0, {}}},
                                                 {{{300, 0}}},
                                                 600,
                                                 {0, 300}},
                                         AddCase{"an empty source adds nothing",
                                                 600,
                                                 {kOneSecond},
                                                 {0, 300},
                                                 600,
                                                 {{600, 0, 0, {}}},
                                                 {},
                                                 600,
                                                 {0, 300}}));

TEST(AddMovieSelection, TheAddedTracksReadTheSourcesSamples) {
    OwnedMovie destination = MovieOf(600, {kOneSecond});
    OwnedMovie source = MovieOf(600, {{600, 3, 200, {{0, 0, 600}}}});
    Track sourceTrack = GetMovieIndTrack(source.get(), 1);
    const std::string expected[] = {SampleAt(sourceTrack, 0), SampleAt(sourceTrack, 200),
                                    SampleAt(sourceTrack, 400)};
    AddMovieSelection(destination.get(), source.get());
    ASSERT_EQ(GetMoviesError(), noErr);
    source.reset();

    Track added = GetMovieIndTrack(destination.get(), 2);
    ASSERT_NE(added, nullptr);
    EXPECT_NE(GetTrackID(added), GetTrackID(GetMovieIndTrack(destination.get(), 1)));
    EXPECT_NE(GetTrackID(added), 0);
    EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(added)), 3);
    EXPECT_EQ(GetMediaTimeScale(GetTrackMedia(added)), 600);
    EXPECT_EQ(SampleAt(added, 0), expected[0]);
    EXPECT_EQ(SampleAt(added, 200), expected[1]);
    EXPECT_EQ(SampleAt(added, 400), expected[2]);
}

TEST(AddMovieSelection, AMovieCanBeAddedToItself) {
    OwnedMovie movie = MovieOf(600, {kOneSecond, kHalfSecond});
    AddMovieSelection(movie.get(), movie.get());
    ASSERT_EQ(GetMoviesError(), noErr);
    EXPECT_EQ(AllEdits(movie.get()),
              (std::vector<std::vector<Edit>>{{{600, 0}}, {{300, 0}}, {{600, 0}}, {{300, 0}}}));
    EXPECT_EQ(GetMovieDuration(movie.get()), 600);
    std::vector<int32_t> ids;
    for (int32_t index = 1; index <= GetMovieTrackCount(movie.get()); ++index) {
        ids.push_back(GetTrackID(GetMovieIndTrack(movie.get(), index)));
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST(AddMovieSelection, MediaInTheSourcesFileIsReferencedFromThere) {
    namespace fs = std::filesystem;
    engine_test::TemporaryFolder folder;
    const fs::path file = folder.Path() / "source.mov";
    {
        auto made = movie_files_test::BuildMovie(movie_files_test::MovieFixture(
            "one video track", 600, {movie_files_test::VideoTrack(4)}));
        ASSERT_EQ(movie_files_test::Flatten(made.get(), file), noErr);
    }
    OwnedMovie source = movie_files_test::OpenMovie(file);
    ASSERT_NE(source, nullptr);
    const std::string expected = SampleAt(GetMovieIndTrack(source.get(), 1), 20);
    OwnedMovie destination = engine_test::MakeMovie();
    AddMovieSelection(destination.get(), source.get());
    ASSERT_EQ(GetMoviesError(), noErr);
    source.reset();

    Track added = GetMovieIndTrack(destination.get(), 1);
    EXPECT_EQ(SampleAt(added, 20), expected);
    for (const engine::DataReference& reference :
         engine::FindLiveTrack(added)->media->dataReferences) {
        EXPECT_NE(reference.kind, engine::DataReference::Kind::self)
            << "the destination's own file is not where the samples are";
    }
    const fs::path saved = folder.Path() / "saved.mov";
    ASSERT_EQ(movie_files_test::SaveMovieResource(destination.get(), saved), noErr);
    OwnedMovie reopened = movie_files_test::OpenMovie(saved);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(SampleAt(GetMovieIndTrack(reopened.get(), 1), 20), expected);
}

OSErr AbortOnUpdate(Movie, int16_t message, int16_t operation, Fixed, int32_t refcon) {
    *reinterpret_cast<int16_t*>(static_cast<intptr_t>(refcon)) = operation;
    return message == movieProgressUpdatePercent ? OSErr{1} : OSErr{noErr};
}

TEST(AddMovieSelection, FailuresChangeNothing) {
    OwnedMovie destination = MovieOf(600, {kOneSecond});
    OwnedMovie source = MovieOf(600, {kHalfSecond, kOneSecond});
    OwnedMovie hourLong = MovieOf(600, {{600, 1, 2160000, {{0, 0, 2160000}}}});
    Movie disposed = NewMovie(0);
    DisposeMovie(disposed);
    int16_t operation = 0;
    const auto nothing = [] {};

    struct Case {
        const char* what;
        Movie destination;
        Movie source;
        std::function<void()> prepare;
        std::function<void()> restore;
        OSErr expected;
    };
    const Case cases[] = {
        {"asked to fail", destination.get(), source.get(),
         [] { engine_control::FailNextCall("AddMovieSelection", progressProcAborted); }, nothing,
         progressProcAborted},
        {"a destination that is not live", disposed, source.get(), nothing, nothing, invalidMovie},
        {"a source that is not live", destination.get(), disposed, nothing, nothing, invalidMovie},
        {"a source that is null", destination.get(), nullptr, nothing, nothing, invalidMovie},
        {"stopped by the progress procedure", destination.get(), source.get(),
         [&] {
             SetMovieProgressProc(destination.get(), AbortOnUpdate,
                                  static_cast<int32_t>(reinterpret_cast<intptr_t>(&operation)));
         },
         [&] {
             SetMovieProgressProc(destination.get(), nullptr, 0);
             EXPECT_EQ(operation, progressOpAddMovieSelection);
         },
         progressProcAborted},
        {"an hour squeezed into one unit", destination.get(), hourLong.get(),
         [&] { SetMovieSelection(destination.get(), 0, 1); },
         [&] { SetMovieSelection(destination.get(), 0, 0); }, invalidDuration},
    };
    const auto before = AllEdits(destination.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        ClearMovieChanged(destination.get());
        AddMovieSelection(c.destination, c.source);
        EXPECT_EQ(GetMoviesError(), c.expected);
        EXPECT_EQ(AllEdits(destination.get()), before);
        EXPECT_FALSE(HasMovieChanged(destination.get()));
        c.restore();
    }
    AddMovieSelection(destination.get(), source.get());
    ASSERT_EQ(GetMoviesError(), noErr);
    EXPECT_EQ(GetTrackID(GetMovieIndTrack(destination.get(), 2)), 2)
        << "failed attempts took no track IDs";
}

}  // namespace
