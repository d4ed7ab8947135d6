// GetMovieNextInterestingTime on movies made here: every kind of element, both directions, the
// edge, the active segment, media types, edit lists and composition offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/model_test_support.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/model/movies.h"

namespace {

using engine_test::MakeMovie;
using engine_test::OwnedMovie;
using model_test::AsDescription;
using model_test::HandleOf;
using model_test::OwnedHandle;
using model_test::PlainDescription;

constexpr int16_t kSample = 1;
constexpr int16_t kMediaEdit = 2;
constexpr int16_t kTrackEdit = 4;
constexpr int16_t kSync = 8;
constexpr int16_t kStep = 16;
constexpr int16_t kEdgeOK = 0x4000;
constexpr int16_t kIgnoreActiveSegment = static_cast<int16_t>(0x8000);

constexpr Fixed kForward = 0x10000;
constexpr Fixed kBackward = -0x10000;

struct Sample {
    TimeValue duration;
    bool sync;
};

// A track of `type` whose media, in the movie's scale, holds the samples one chunk each; no
// edits yet.
Media AddSamples(Track track, OSType type, TimeScale scale, const std::vector<Sample>& samples) {
    Media media = NewTrackMedia(track, type, scale, nullptr, 0);
    EXPECT_NE(media, nullptr);
    OwnedHandle description = PlainDescription(0x72617720);  // 'raw '
    OwnedHandle data = HandleOf("frame");
    for (const Sample& sample : samples) {
        EXPECT_EQ(
            AddMediaSample(media, data.get(), 0, 5, sample.duration, AsDescription(description), 1,
                           sample.sync ? 0 : mediaSampleNotSync, nullptr),
            noErr);
    }
    return media;
}

// The samples, inserted whole at the track's start.
Track AddTrack(Movie movie, OSType type, const std::vector<Sample>& samples) {
    Track track = NewMovieTrack(movie, 0, 0, 0);
    Media media = AddSamples(track, type, GetMovieTimeScale(movie), samples);
    EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), 0x10000), noErr);
    return track;
}

struct Found {
    TimeValue time;
    TimeValue duration;
};

Found Search(Movie movie, int16_t flags, TimeValue time, Fixed rate,
             const std::vector<OSType>& types = {VideoMediaType}) {
    Found found{-77, -77};
    GetMovieNextInterestingTime(movie, flags, static_cast<int16_t>(types.size()),
                                types.empty() ? nullptr : types.data(), time, rate, &found.time,
                                &found.duration);
    return found;
}

struct Case {
    const char* what;
    int16_t flags;
    TimeValue time;
    Fixed rate;
    std::vector<OSType> types;
    Found expected;
};

void CheckCases(Movie movie, const std::vector<Case>& cases) {
    for (const Case& each : cases) {
        const Found found = Search(movie, each.flags, each.time, each.rate, each.types);
        EXPECT_EQ(found.time, each.expected.time) << each.what;
        EXPECT_EQ(found.duration, each.expected.duration) << each.what;
    }
}

const std::vector<OSType> kVideo = {VideoMediaType};
const std::vector<OSType> kAllTypes = {};
const Found kNothing = {-1, 0};

// Scale 600. Video frames of 60, 30, 90, 60 (at 0, 60, 90, 180; sync at 0 and 90); sound samples
// of 100 (at 0, 100, 200); a disabled text track with samples of 50.
class PlainMovie : public testing::Test {
  protected:
    void SetUp() override {
        AddTrack(movie_.get(), VideoMediaType, {{60, true}, {30, false}, {90, true}, {60, false}});
        AddTrack(movie_.get(), SoundMediaType, {{100, true}, {100, true}, {100, true}});
        Track text = AddTrack(movie_.get(), TextMediaType,
                              {{50, true}, {50, true}, {50, true}, {50, true}, {50, true}});
        SetTrackEnabled(text, false);
    }
    OwnedMovie movie_ = MakeMovie();
};

TEST_F(PlainMovie, SamplesAndStepsForwardAndBackward) {
    CheckCases(movie_.get(),
               {
                   {"sample from 0", kSample, 0, kForward, kVideo, {60, 30}},
                   {"sample from 0, edge", kSample | kEdgeOK, 0, kForward, kVideo, {0, 60}},
                   {"step from a frame's start", kStep, 60, kForward, kVideo, {90, 90}},
                   {"step from inside a frame", kStep, 61, kForward, kVideo, {90, 90}},
                   {"step from inside, edge", kStep | kEdgeOK, 61, kForward, kVideo, {90, 90}},
                   {"rate 0 searches forward", kStep, 90, 0, kVideo, {180, 60}},
                   {"a fast rate searches forward", kStep, 90, 0x30000, kVideo, {180, 60}},
                   {"nothing after the last frame", kStep, 180, kForward, kVideo, kNothing},
                   {"the last frame, edge", kStep | kEdgeOK, 180, kForward, kVideo, {180, 60}},
                   {"from past the end", kStep | kEdgeOK, 1000, kForward, kVideo, kNothing},
                   {"from before the start", kStep, -50, kForward, kVideo, {0, 60}},
                   {"back from a frame's start", kSample, 90, kBackward, kVideo, {60, 30}},
                   {"back, edge", kSample | kEdgeOK, 90, kBackward, kVideo, {90, 90}},
                   {"back from inside a frame", kStep, 100, kBackward, kVideo, {90, 90}},
                   {"back from the end", kStep, 240, kBackward, kVideo, {180, 60}},
                   {"back from far past the end", kStep, 5000, kBackward, kVideo, {180, 60}},
                   {"nothing before the first", kStep, 0, kBackward, kVideo, kNothing},
                   {"any negative rate goes back", kStep, 61, -1, kVideo, {60, 30}},
               });
}

TEST_F(PlainMovie, SyncSamplesSkipTheOthers) {
    CheckCases(movie_.get(),
               {
                   {"from 0", kSync, 0, kForward, kVideo, {90, 90}},
                   {"from 0, edge", kSync | kEdgeOK, 0, kForward, kVideo, {0, 60}},
                   {"none after the last", kSync, 90, kForward, kVideo, kNothing},
                   {"back from the end", kSync, 240, kBackward, kVideo, {90, 90}},
                   {"back from the second sync", kSync, 90, kBackward, kVideo, {0, 60}},
                   {"back from inside the first", kSync, 30, kBackward, kVideo, {0, 60}},
                   {"partial sync as sync", 32, 10, kForward, kVideo, {90, 90}},
               });
}

TEST_F(PlainMovie, MediaTypesChooseTheTracksAndDisabledTracksNeverCount) {
    const std::vector<OSType> sound = {SoundMediaType};
    const std::vector<OSType> text = {TextMediaType};
    const std::vector<OSType> videoAndSound = {VideoMediaType, SoundMediaType};
    CheckCases(movie_.get(),
               {
                   {"every type: video first", kSample, 60, kForward, kAllTypes, {90, 90}},
                   {"every type: sound first", kSample, 90, kForward, kAllTypes, {100, 100}},
                   {"the disabled text at 150 is passed over",
                    kSample,
                    140,
                    kForward,
                    kAllTypes,
                    {180, 60}},
                   {"sound only", kSample, 0, kForward, sound, {100, 100}},
                   {"disabled text only", kSample | kEdgeOK, 0, kForward, text, kNothing},
                   {"video and sound", kSample, 180, kForward, videoAndSound, {200, 100}},
                   {"back through both", kSample, 100, kBackward, videoAndSound, {90, 90}},
                   {"an unknown type", kSample, 0, kForward, {0x61626364}, kNothing},
               });
}

TEST_F(PlainMovie, TheSameTimeInTwoTracksGivesTheShorterDuration) {
    // Video and sound both start at 0: the frame of 60 is shorter than the sound of 100.
    CheckCases(movie_.get(), {{"both at 0", kSample | kEdgeOK, 0, kForward, kAllTypes, {0, 60}}});
}

TEST_F(PlainMovie, EditsAndTheEndOfTheTrack) {
    CheckCases(
        movie_.get(),
        {
            {"the end of the track is an edit", kTrackEdit, 0, kForward, kVideo, {240, 60}},
            {"the first edit, edge", kTrackEdit | kEdgeOK, 0, kForward, kVideo, {0, 240}},
            {"nothing past the track's end", kTrackEdit, 240, kForward, kVideo, kNothing},
            {"back to the first edit", kTrackEdit, 240, kBackward, kVideo, {0, 240}},
            {"media edits only where media plays", kMediaEdit, 0, kForward, kVideo, kNothing},
            {"media edit, edge", kMediaEdit | kEdgeOK, 0, kForward, kVideo, {0, 240}},
        });
}

TEST_F(PlainMovie, FlagsWithoutAnElementFindNothing) {
    CheckCases(movie_.get(), {
                                 {"no flags", 0, 0, kForward, kVideo, kNothing},
                                 {"the edge alone", kEdgeOK, 0, kForward, kVideo, kNothing},
                             });
}

TEST_F(PlainMovie, TheActiveSegmentBoundsTheSearchUnlessIgnored) {
    SetMovieActiveSegment(movie_.get(), 60, 120);  // 60 to 180
    CheckCases(movie_.get(),
               {
                   {"from before the segment", kStep, 0, kForward, kVideo, {60, 30}},
                   {"the frame at the segment's end", kStep, 90, kForward, kVideo, kNothing},
                   {"ignored", kStep | kIgnoreActiveSegment, 90, kForward, kVideo, {180, 60}},
                   {"back from past the segment", kStep, 240, kBackward, kVideo, {90, 90}},
                   {"back out of the segment", kStep, 60, kBackward, kVideo, kNothing},
                   {"back, ignored", kStep | kIgnoreActiveSegment, 60, kBackward, kVideo, {0, 60}},
               });
}

TEST_F(PlainMovie, EitherOutputMayBeNull) {
    TimeValue time = 0;
    TimeValue duration = 0;
    GetMovieNextInterestingTime(movie_.get(), kStep, 1, &kVideo[0], 0, kForward, &time, nullptr);
    EXPECT_EQ(time, 60);
    GetMovieNextInterestingTime(movie_.get(), kStep, 1, &kVideo[0], 60, kForward, nullptr,
                                &duration);
    EXPECT_EQ(duration, 90);
    GetMovieNextInterestingTime(movie_.get(), kStep, 1, &kVideo[0], 60, kForward, nullptr, nullptr);
    EXPECT_EQ(GetMoviesError(), noErr);
}

TEST_F(PlainMovie, SamplesAddedLaterAreFound) {
    EXPECT_EQ(Search(movie_.get(), kStep, 180, kForward).time, -1);
    Track video = GetMovieIndTrackType(movie_.get(), 1, VideoMediaType, 1);
    Media media = GetTrackMedia(video);
    OwnedHandle description = PlainDescription(0x72617720);
    OwnedHandle data = HandleOf("frame");
    ASSERT_EQ(
        AddMediaSample(media, data.get(), 0, 5, 45, AsDescription(description), 1, 0, nullptr),
        noErr);
    ASSERT_EQ(InsertMediaIntoTrack(video, 240, 240, 45, 0x10000), noErr);
    const Found found = Search(movie_.get(), kStep, 180, kForward);
    EXPECT_EQ(found.time, 240);
    EXPECT_EQ(found.duration, 45);
}

TEST(InterestingTimeFailures, AMovieThatIsNotLiveOrAFailedCallFindsNothing) {
    OwnedMovie movie = MakeMovie();
    AddTrack(movie.get(), VideoMediaType, {{60, true}, {60, true}});
    Found found = Search(reinterpret_cast<Movie>(&found), kStep, 0, kForward);
    EXPECT_EQ(found.time, -1);
    EXPECT_EQ(found.duration, 0);
    EXPECT_EQ(GetMoviesError(), invalidMovie);

    engine_control::FailNextCall("GetMovieNextInterestingTime", memFullErr);
    found = Search(movie.get(), kStep, 0, kForward);
    EXPECT_EQ(found.time, -1);
    EXPECT_EQ(GetMoviesError(), memFullErr);
    found = Search(movie.get(), kStep, 0, kForward);
    EXPECT_EQ(found.time, 60);
    EXPECT_EQ(GetMoviesError(), noErr);
    engine_control::Reset();
}

// Four video samples of 60 at media 0, 60, 120, 180. Edits: 100 empty; media 30 to 150 at 100
// (cutting into the first and third samples); media 0 to 90 at double rate at 220.
// Elements in movie time: 100+30, 130+60, 190+30, 220+30, 250+15; the track ends at 265.
class EditedMovie : public testing::Test {
  protected:
    void SetUp() override {
        Track track = NewMovieTrack(movie_.get(), 0, 0, 0);
        AddSamples(track, VideoMediaType, 600, {{60, true}, {60, false}, {60, true}, {60, false}});
        ASSERT_EQ(InsertMediaIntoTrack(track, 100, 30, 120, 0x10000), noErr);
        ASSERT_EQ(InsertMediaIntoTrack(track, -1, 0, 90, 0x20000), noErr);
        ASSERT_EQ(GetMovieDuration(movie_.get()), 265);
    }
    OwnedMovie movie_ = MakeMovie();
};

TEST_F(EditedMovie, SamplesAreSeenThroughTheEdits) {
    CheckCases(movie_.get(),
               {
                   {"nothing in the empty edit", kStep | kEdgeOK, 0, kForward, kVideo, {100, 30}},
                   {"the cut first sample", kStep, 50, kForward, kVideo, {100, 30}},
                   {"a whole sample", kStep, 100, kForward, kVideo, {130, 60}},
                   {"cut at the edit's end", kStep, 130, kForward, kVideo, {190, 30}},
                   {"the next edit at double rate", kStep, 190, kForward, kVideo, {220, 30}},
                   {"cut at the track's end", kStep, 220, kForward, kVideo, {250, 15}},
                   {"nothing further", kStep, 250, kForward, kVideo, kNothing},
                   {"back from the end", kStep, 265, kBackward, kVideo, {250, 15}},
                   {"back across edits", kStep, 220, kBackward, kVideo, {190, 30}},
                   {"back from inside a cut sample", kStep, 200, kBackward, kVideo, {190, 30}},
                   {"back into the empty edit", kStep, 100, kBackward, kVideo, kNothing},
                   {"sync samples through edits", kSync, 100, kForward, kVideo, {190, 30}},
                   {"the second sync is played twice", kSync, 190, kForward, kVideo, {220, 30}},
                   {"back to a cut sync sample", kSync, 190, kBackward, kVideo, {100, 30}},
               });
}

TEST_F(EditedMovie, TrackAndMediaEdits) {
    CheckCases(movie_.get(),
               {
                   {"the empty edit, edge", kTrackEdit | kEdgeOK, 0, kForward, kVideo, {0, 100}},
                   {"the first media edit", kTrackEdit, 0, kForward, kVideo, {100, 120}},
                   {"the second", kTrackEdit, 100, kForward, kVideo, {220, 45}},
                   {"the track's end", kTrackEdit, 220, kForward, kVideo, {265, 0}},
                   {"back to the track's end, edge",
                    kTrackEdit | kEdgeOK,
                    265,
                    kBackward,
                    kVideo,
                    {265, 0}},
                   {"back past it", kTrackEdit, 265, kBackward, kVideo, {220, 45}},
                   {"back to the empty edit", kTrackEdit, 100, kBackward, kVideo, {0, 100}},
                   {"media edits pass the empty one",
                    kMediaEdit | kEdgeOK,
                    0,
                    kForward,
                    kVideo,
                    {100, 120}},
                   {"the last media edit", kMediaEdit, 100, kForward, kVideo, {220, 45}},
                   {"no media edit at the end", kMediaEdit, 220, kForward, kVideo, kNothing},
                   {"back, media edits", kMediaEdit, 200, kBackward, kVideo, {100, 120}},
               });
}

// Five video samples of 100 decoded at 0 to 400, shown at 100, 400, 200, 350, 500 (sync: the
// first two); the edit shows media 100 to 500 from 0. On screen: 0+100, 100+150, 250+50,
// 300+100; sync at 0 and 300.
class ReorderedMovie : public testing::Test {
  protected:
    void SetUp() override {
        Track track = NewMovieTrack(movie_.get(), 0, 0, 0);
        Media media =
            AddSamples(track, VideoMediaType, 600,
                       {{100, true}, {100, true}, {100, false}, {100, false}, {100, false}});
        engine::FindLiveMedia(media)->samples.compositionOffsets = {
            {1, 100}, {1, 300}, {1, 0}, {1, 50}, {1, 100}};
        ASSERT_EQ(InsertMediaIntoTrack(track, 0, 100, 400, 0x10000), noErr);
    }
    OwnedMovie movie_ = MakeMovie();
};

TEST_F(ReorderedMovie, FramesComeInDisplayOrder) {
    CheckCases(movie_.get(),
               {
                   {"the first shown, edge", kStep | kEdgeOK, 0, kForward, kVideo, {0, 100}},
                   {"the second shown", kStep, 0, kForward, kVideo, {100, 150}},
                   {"a short gap", kStep, 100, kForward, kVideo, {250, 50}},
                   {"the last, cut by the edit", kStep, 250, kForward, kVideo, {300, 100}},
                   {"nothing further", kStep, 300, kForward, kVideo, kNothing},
                   {"back", kStep, 300, kBackward, kVideo, {250, 50}},
                   {"back from inside", kStep, 200, kBackward, kVideo, {100, 150}},
                   {"sync forward", kSync, 0, kForward, kVideo, {300, 100}},
                   {"sync back", kSync, 299, kBackward, kVideo, {0, 100}},
               });
}

}  // namespace
