// Edits of rates other than 1, dwells (rate 0) and partial sync samples in movies ffmpeg made:
// stepping, pictures and saving follow QuickTime's meaning of them (track time S + d of an edit
// at media time M and rate r shows media time M + d * r; a dwell holds M), checked against
// ffmpeg's decode of the frames; partial sync samples (stps) against ffprobe, which reads them as
// key frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/base/engine_control.h"
#include "platform/engine/model/movie_model.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/quickdraw/gworlds.h"
#include "tests/engine/dib_reading.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/foreign_fixtures.h"
#include "tests/engine/movie_file_fixtures.h"
#include "tests/engine/video_fixtures.h"
#include "tests/engine/video_stepping.h"

#if ZYX_WITH_LIBAV

namespace {

using engine_test::OwnedMovie;
namespace fs = std::filesystem;

using stepping_test::kEdgeOK;
using stepping_test::kMediaEdit;
using stepping_test::kPartialSyncSample;
using stepping_test::kStep;
using stepping_test::kSyncSample;
using stepping_test::kVideo;
using stepping_test::Step;
using stepping_test::StepThrough;
constexpr uint32_t kFixedOne = 0x10000;

// GetMoviePict at `time` as 0xRRGGBB pixels, rows top first; empty when there is none.
std::vector<uint32_t> PicturePixels(Movie movie, TimeValue time) {
    return frames_test::PixelsOf(GetMoviePict(movie, time));
}

void ExpectFrame(Movie movie, TimeValue time, const video_test::ReferenceFrames& reference,
                 int frame) {
    SCOPED_TRACE("movie time " + std::to_string(time) + ", frame " + std::to_string(frame));
    ASSERT_GE(frame, 0);
    ASSERT_LT(static_cast<std::size_t>(frame), reference.frames.size());
    EXPECT_GE(video_test::Psnr(reference.frames[frame], PicturePixels(movie, time)),
              video_test::kMatchingPsnr);
}

// ---- Edit rates and dwells ---------------------------------------------------------------------

// The MPEG-4 fixture with B-frames (15 fps, key frames at display frames 0, 12 and 24), its
// one edit replaced by four: frames 0-5 at half speed, frame 8 held for half a second, frames
// 10-21 at double speed and frames 24-26 at a third of it (a rate no scale holds exactly).
class EditRates : public testing::Test {
  protected:
    struct Edit {
        uint32_t duration;    // movie scale
        int firstFrame;       // display frame at the edit's media time
        uint32_t rate;        // 16.16
        bool inside = false;  // the media time lies half a frame into the first frame
    };

    static const video_test::VideoFixture& Fixture() {
        return video_test::FixtureNamed("mpeg4_b_frames_mov");
    }

    void SetUp() override {
        source_ = video_test::FixtureFile(Fixture());
        foreign_test::MovieFileParts parts =
            foreign_test::SplitAtMovie(movie_reading_test::ReadFile(source_));
        foreign_test::AtomNode& trak = *foreign_test::ChildrenOf(parts.movie, "trak").front();
        movieScale_ = foreign_test::Get32(foreign_test::Descend(parts.movie, "mvhd")->payload, 12);
        mediaScale_ = foreign_test::Get32(foreign_test::Descend(trak, "mdia/mdhd")->payload, 12);
        const auto original =
            foreign_test::TableEntries(*foreign_test::Descend(trak, "edts/elst"), 3);
        ASSERT_EQ(original.size(), 1u);
        firstShown_ = original.front()[1];
        frameDuration_ = mediaScale_ / Fixture().framesPerSecond;
        ASSERT_EQ(frameDuration_ * Fixture().framesPerSecond, mediaScale_);
        file_ = foreign_test::DerivedFixture("edit-rates", {source_}, [this] {
            return foreign_test::WithEditList(source_, ElstEntries());
        });
        movie_ = movie_files_test::OpenMovie(file_);
        ASSERT_NE(movie_, nullptr);
        reference_ = video_test::DecodeWithFfmpeg(source_, Fixture().width, Fixture().height);
        ASSERT_GE(reference_.frames.size(), 27u);
    }

    const std::vector<Edit> edits_ = {
        {800, 0, kFixedOne / 2},
        {500, 8, 0, true},
        {400, 10, 2 * kFixedOne},
        {600, 24, kFixedOne / 3},
    };

    uint32_t MediaTimeOf(const Edit& edit) const {
        return firstShown_ + edit.firstFrame * frameDuration_ +
               (edit.inside ? frameDuration_ / 2 : 0);
    }

    std::vector<std::vector<uint32_t>> ElstEntries() const {
        std::vector<std::vector<uint32_t>> entries;
        for (const Edit& edit : edits_) {
            entries.push_back({edit.duration, MediaTimeOf(edit), edit.rate});
        }
        return entries;
    }

    // What QuickTime shows, unit by unit of movie time: offset d into an edit shows media time
    // M + d * rate, to the unit below; each run of one frame within an edit is one step.
    std::vector<Step> ExpectedSteps() const {
        std::vector<Step> steps;
        int64_t editStart = 0;
        for (const Edit& edit : edits_) {
            for (int64_t offset = 0; offset < edit.duration; ++offset) {
                const int64_t media = MediaTimeOf(edit) + offset * edit.rate * mediaScale_ /
                                                              (int64_t{kFixedOne} * movieScale_);
                const int frame = static_cast<int>((media - firstShown_) / frameDuration_);
                if (offset == 0 || steps.back().frame != frame) {
                    steps.push_back({static_cast<TimeValue>(editStart + offset), 0, frame});
                }
                ++steps.back().duration;
            }
            editStart += edit.duration;
        }
        return steps;
    }

    fs::path source_;
    fs::path file_;
    OwnedMovie movie_;
    video_test::ReferenceFrames reference_;
    uint32_t movieScale_ = 0;
    uint32_t mediaScale_ = 0;
    uint32_t firstShown_ = 0;
    uint32_t frameDuration_ = 0;
    engine_test::TemporaryFolder folder_;
};

TEST_F(EditRates, SteppingVisitsEachFrameWhereTheEditsRateShowsItAndADwellOnce) {
    const std::vector<Step> expected = ExpectedSteps();
    ASSERT_EQ(expected.size(), 6u + 1 + 12 + 3);
    EXPECT_EQ(StepThrough(movie_.get(), false), expected);
    std::vector<Step> backward = StepThrough(movie_.get(), true);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    // From inside the dwell the next frame is the one after it.
    TimeValue next = 0;
    TimeValue duration = 0;
    GetMovieNextInterestingTime(movie_.get(), kStep, 1, &kVideo, 1000, 0, &next, &duration);
    EXPECT_EQ(next, 1300);
    GetMovieNextInterestingTime(movie_.get(), kStep, 1, &kVideo, 1000, -kFixedOne, &next,
                                &duration);
    EXPECT_EQ(next, 800);
    EXPECT_EQ(duration, 500);
}

// The track's own search steps the same way, and finds the frames of a track the movie's search
// passes over because it is disabled.
TEST_F(EditRates, TheTracksSearchStepsAsTheMoviesEvenWhenTheTrackIsDisabled) {
    Track track = GetMovieIndTrack(movie_.get(), 1);
    SetTrackEnabled(track, false);
    TimeValue found = 0;
    TimeValue duration = 0;
    GetMovieNextInterestingTime(movie_.get(), kStep | kEdgeOK, 1, &kVideo, 0, 0, &found, &duration);
    EXPECT_EQ(found, -1);
    std::vector<Step> steps;
    found = 0;
    for (int16_t flags = kStep | kEdgeOK; found >= 0; flags = kStep) {
        GetTrackNextInterestingTime(track, flags, steps.empty() ? 0 : steps.back().time, 0, &found,
                                    &duration);
        if (found >= 0) {
            steps.push_back({found, duration});
        }
        ASSERT_LE(steps.size(), 100u);
    }
    EXPECT_EQ(steps, ExpectedSteps());
    GetTrackNextInterestingTime(track, kStep, 1000, -kFixedOne, &found, &duration);
    EXPECT_EQ(found, 800);
    EXPECT_EQ(duration, 500);
    GetTrackNextInterestingTime(nullptr, kStep, 0, 0, &found, &duration);
    EXPECT_EQ(GetMoviesError(), invalidTrack);
    EXPECT_EQ(found, -1);
}

TEST_F(EditRates, EveryStepsPictureIsItsFrameFromItsFirstUnitToItsLast) {
    for (const Step& step : ExpectedSteps()) {
        ExpectFrame(movie_.get(), step.time, reference_, step.frame);
        ExpectFrame(movie_.get(), step.time + step.duration - 1, reference_, step.frame);
    }
}

TEST_F(EditRates, SyncSamplesAndEditsAreFoundWhereTheRatesPutThem) {
    std::vector<Step> keyFrames;
    for (const Step& step : ExpectedSteps()) {
        if (step.frame % 12 == 0) {
            keyFrames.push_back(step);
        }
    }
    ASSERT_EQ(keyFrames.size(), 3u);
    EXPECT_EQ(StepThrough(movie_.get(), false, kSyncSample), keyFrames);
    EXPECT_EQ(StepThrough(movie_.get(), false, kPartialSyncSample), keyFrames);
    const std::vector<Step> edits = {{0, 800}, {800, 500}, {1300, 400}, {1700, 600}};
    EXPECT_EQ(StepThrough(movie_.get(), false, kMediaEdit), edits);
}

// GetTrackPict draws the one track asked for, enabled or not, through its edits as GetMoviePict.
TEST_F(EditRates, TheTracksPictureShowsTheHeldFrameOfADwellEvenWhenTheTrackIsDisabled) {
    Track track = GetMovieIndTrack(movie_.get(), 1);
    SetTrackEnabled(track, false);
    for (const TimeValue time : {800, 1299}) {
        PicHandle picture = GetTrackPict(track, time);
        ASSERT_NE(picture, nullptr);
        const std::vector<uint32_t> pixels = frames_test::PixelsOf(picture);
        EXPECT_GE(video_test::Psnr(reference_.frames[8], pixels), video_test::kMatchingPsnr)
            << time;
    }
    EXPECT_EQ(GetTrackPict(track, GetMovieDuration(movie_.get()) + 1), nullptr);
    EXPECT_EQ(GetMoviesError(), invalidTime);
    EXPECT_EQ(GetTrackPict(nullptr, 0), nullptr);
    EXPECT_EQ(GetMoviesError(), invalidTrack);
}

TEST_F(EditRates, MoviesTaskDrawsTheHeldFrameThroughoutADwell) {
    GWorldPtr world = nullptr;
    const Rect bounds = {0, 0, static_cast<int16_t>(Fixture().height),
                         static_cast<int16_t>(Fixture().width)};
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    SetMovieGWorld(movie_.get(), world, nullptr);
    for (const TimeValue time : {800, 1050, 1299}) {
        SetMovieTimeValue(movie_.get(), time);
        MoviesTask(movie_.get(), 0);
        const std::vector<uint32_t> shown = video_test::WorldPixels(world);
        EXPECT_GE(video_test::Psnr(reference_.frames[8], shown), video_test::kMatchingPsnr) << time;
    }
    SetMovieGWorld(movie_.get(), nullptr, nullptr);
    DisposeGWorld(world);
}

TEST_F(EditRates, SavedCopiesKeepTheRatesAndTheDwell) {
    const std::vector<engine::EditListEntry> edits =
        movie_files_test::Record(movie_).tracks[0]->edits;
    ASSERT_EQ(edits.size(), 4u);
    EXPECT_EQ(edits[1].mediaRate, 0);
    EXPECT_EQ(edits[3].mediaRate, static_cast<Fixed>(kFixedOne / 3));
    const fs::path flattened = folder_.Path() / "flattened.mov";
    ASSERT_EQ(movie_files_test::Flatten(movie_.get(), flattened), noErr);
    const fs::path reference = folder_.Path() / "reference.mov";
    ASSERT_EQ(movie_files_test::SaveMovieResource(movie_.get(), reference), noErr);
    for (const fs::path& saved : {flattened, reference}) {
        SCOPED_TRACE(saved.filename().string());
        OwnedMovie copy = movie_files_test::OpenMovie(saved);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(movie_files_test::Record(copy).tracks[0]->edits, edits);
        EXPECT_EQ(StepThrough(copy.get(), false), ExpectedSteps());
        EXPECT_EQ(foreign_test::HeadersOf(saved).tracks[0].edits, ElstEntries());
    }
}

// AddMovieSelection scales the source into the selection: each edit's rate with it, but a dwell
// holds its frame at rate 0 however long it lasts.
TEST_F(EditRates, AddingTheMovieIntoAHalfAsLongSelectionDoublesTheRatesAndKeepsTheDwell) {
    OwnedMovie destination = movie_files_test::OpenMovie(file_);
    ASSERT_NE(destination, nullptr);
    SetTrackEnabled(GetMovieIndTrack(destination.get(), 1), false);
    SetMovieSelection(destination.get(), 0, GetMovieDuration(movie_.get()) / 2);
    AddMovieSelection(destination.get(), movie_.get());
    ASSERT_EQ(GetMoviesError(), noErr);
    ASSERT_EQ(GetMovieTrackCount(destination.get()), 2);
    const auto& added = movie_files_test::Record(destination).tracks.at(1)->edits;
    ASSERT_EQ(added.size(), edits_.size());
    for (std::size_t index = 0; index < edits_.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(added[index].trackDuration, edits_[index].duration / 2);
        EXPECT_EQ(added[index].mediaTime, MediaTimeOf(edits_[index]));
        EXPECT_NEAR(added[index].mediaRate, 2 * edits_[index].rate, 1);
    }
    EXPECT_EQ(added[1].mediaRate, 0);
    ExpectFrame(destination.get(), 400, reference_, 8);
    ExpectFrame(destination.get(), 649, reference_, 8);
    ExpectFrame(destination.get(), 650, reference_, 10);
}

// An edit of rate 0 with a media time of -1 is an empty edit, not a dwell: nothing shows there,
// stepping passes over it, and a saved copy keeps it as it was.
TEST(EmptyEditOfRateZero, ShowsNothingAndStepsOverAndIsKept) {
    const fs::path source = foreign_test::SimpleMjpeg("160x120");
    constexpr uint32_t kFrame = 12800 / 25;  // ffmpeg's media scale for 25 fps
    const std::vector<std::vector<uint32_t>> entries = {
        {200, 0, kFixedOne}, {300, 0xFFFFFFFF, 0}, {200, 5 * kFrame, kFixedOne}};
    const fs::path file = foreign_test::DerivedFixture("empty-edit-of-rate-zero", {source}, [&] {
        return foreign_test::WithEditList(source, entries);
    });
    OwnedMovie movie = movie_files_test::OpenMovie(file);
    ASSERT_NE(movie, nullptr);
    // Frames 0-4 of 40 ms, the empty edit, then frames 5-9.
    const std::vector<Step> steps = StepThrough(movie.get(), false);
    ASSERT_EQ(steps.size(), 10u);
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const auto frame = static_cast<TimeValue>(index);
        EXPECT_EQ(steps[index].time, frame < 5 ? 40 * frame : 500 + 40 * (frame - 5)) << index;
        EXPECT_EQ(steps[index].duration, 40) << index;
    }
    const std::vector<uint32_t> blank = PicturePixels(movie.get(), 350);
    ASSERT_FALSE(blank.empty());
    EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [&](uint32_t pixel) {
        return pixel == blank.front();
    })) << "nothing drawn in the empty edit";
    engine_test::TemporaryFolder folder;
    const fs::path flattened = folder.Path() / "flattened.mov";
    ASSERT_EQ(movie_files_test::Flatten(movie.get(), flattened), noErr);
    EXPECT_EQ(foreign_test::HeadersOf(flattened).tracks.at(0).edits, entries);
}

// ---- Partial sync samples
// ------------------------------------------------------------------------

// ffmpeg's MPEG-2 video in a QuickTime movie with open groups of pictures: the first I-frame is
// the one sync sample, the later ones (each followed in decode order by B-frames shown before it)
// are partial sync samples in an stps.
class PartialSyncSamples : public testing::Test {
  protected:
    static const video_test::VideoFixture& Fixture() {
        static const video_test::VideoFixture fixture = {
            "mpeg2_open_gop_mov",
            "-f lavfi -i testsrc2=size=160x120:rate=10 -t 3 -c:v mpeg2video -bf 2 -g 6 -q:v 2",
            ".mov",
            160,
            120,
            10,
            true};
        return fixture;
    }

    void SetUp() override {
        file_ = video_test::FixtureFile(Fixture());
        movie_ = movie_files_test::OpenMovie(file_);
        ASSERT_NE(movie_, nullptr);
    }

    const MediaRecord& Media() const { return *movie_files_test::Record(movie_).tracks[0]->media; }

    // The display times of the packets ffprobe marks as key frames, in movie time.
    std::vector<TimeValue> FfprobeKeyFrameTimes(const fs::path& file) const {
        std::vector<TimeValue> times;
        for (const auto& packet :
             movie_reading_test::Probe(file, "packet", "pts_time,flags", "-select_streams v:0")) {
            if (packet.at("flags").find('K') != std::string::npos) {
                times.push_back(static_cast<TimeValue>(std::llround(
                    std::stod(packet.at("pts_time")) * GetMovieTimeScale(movie_.get()))));
            }
        }
        std::sort(times.begin(), times.end());
        return times;
    }

    static std::vector<TimeValue> TimesOf(const std::vector<Step>& steps) {
        std::vector<TimeValue> times;
        for (const Step& step : steps) {
            times.push_back(step.time);
        }
        return times;
    }

    fs::path file_;
    OwnedMovie movie_;
    engine_test::TemporaryFolder folder_;
};

TEST_F(PartialSyncSamples, AreReadApartFromTheSyncSamples) {
    ASSERT_TRUE(Media().samples.syncSamples.has_value());
    EXPECT_EQ(*Media().samples.syncSamples, std::vector<uint32_t>({1}));
    EXPECT_EQ(Media().samples.partialSyncSamples, std::vector<uint32_t>({5, 11, 17, 23, 29}));
    // GetMediaSample's flags say a partial sync sample is no sync sample.
    for (const auto& [number, flags] :
         {std::pair<uint32_t, int16_t>{1, 0}, {5, mediaSampleNotSync}, {6, mediaSampleNotSync}}) {
        SCOPED_TRACE(number);
        engine::MediaSample sample;
        ASSERT_EQ(engine::FindSample(Media(), number, &sample), noErr);
        int16_t got = -1;
        ASSERT_EQ(GetMediaSample(GetTrackMedia(GetMovieIndTrack(movie_.get(), 1)), nullptr, 0,
                                 nullptr, static_cast<TimeValue>(sample.decodeTime), nullptr,
                                 nullptr, nullptr, nullptr, 1, nullptr, &got),
                  noErr);
        EXPECT_EQ(got, flags);
    }
}

TEST_F(PartialSyncSamples,
       TheSyncSearchFindsTheFullOnesAndThePartialSearchTheKeyFramesFfprobeReads) {
    EXPECT_EQ(TimesOf(StepThrough(movie_.get(), false, kSyncSample)), std::vector<TimeValue>({0}));
    const std::vector<TimeValue> keyFrames = FfprobeKeyFrameTimes(file_);
    ASSERT_EQ(keyFrames.size(), 6u);
    EXPECT_EQ(TimesOf(StepThrough(movie_.get(), false, kPartialSyncSample)), keyFrames);
    std::vector<TimeValue> backward = TimesOf(StepThrough(movie_.get(), true, kPartialSyncSample));
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, keyFrames);
}

// Every frame, in an order that jumps back and forth, is what ffmpeg decodes from the start:
// frames shown after an open-GOP key frame decode from it, those shown before it from the group
// before.
TEST_F(PartialSyncSamples, PicturesShowWhatFfmpegDecodesAndStartFromThePartialSyncSamples) {
    const video_test::ReferenceFrames reference =
        video_test::DecodeWithFfmpeg(file_, Fixture().width, Fixture().height);
    const int count = static_cast<int>(reference.frames.size());
    ASSERT_EQ(count, 30);
    const auto timeOf = [&](int frame) {
        return static_cast<TimeValue>((2 * frame + 1) * GetMovieTimeScale(movie_.get()) /
                                      (2 * Fixture().framesPerSecond));
    };
    for (int frame = count - 1; frame >= count / 2; --frame) {
        ExpectFrame(movie_.get(), timeOf(frame), reference, frame);
        ExpectFrame(movie_.get(), timeOf(count - 1 - frame), reference, count - 1 - frame);
    }
    // Display frame 25 follows the key frame shown at 24, sample 29: a few samples decode it,
    // not the 29 from the sync sample.
    ExpectFrame(movie_.get(), timeOf(2), reference, 2);
    engine_control::ResetDecodedSampleCount();
    ExpectFrame(movie_.get(), timeOf(25), reference, 25);
    EXPECT_LE(engine_control::DecodedSampleCount(), 6u);
}

TEST_F(PartialSyncSamples, AFlattenedCopyKeepsThemAndReadsInFfprobeWithTheSameKeyFrames) {
    const fs::path flattened = folder_.Path() / "flattened.mov";
    ASSERT_EQ(movie_files_test::Flatten(movie_.get(), flattened), noErr);
    OwnedMovie copy = movie_files_test::OpenMovie(flattened);
    ASSERT_NE(copy, nullptr);
    const MediaRecord& media = *movie_files_test::Record(copy).tracks[0]->media;
    EXPECT_EQ(media.samples.partialSyncSamples, Media().samples.partialSyncSamples);
    EXPECT_EQ(media.samples.syncSamples, Media().samples.syncSamples);
    EXPECT_TRUE(media.samples.opaqueAtoms.empty()) << "stps is written once, as a table";
    EXPECT_EQ(FfprobeKeyFrameTimes(flattened), FfprobeKeyFrameTimes(file_));
}

}  // namespace

#endif  // ZYX_WITH_LIBAV
