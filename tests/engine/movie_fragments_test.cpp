// Fragmented movie files as ffmpeg writes them (fragments after an empty moov, based at their
// moof, DASH and CMAF segments, a moov holding the first samples, an edit of no duration): their
// samples are where ffprobe finds the packets, they step exactly as their unfragmented remux
// does, their pictures are FFmpeg's decode, and saving them writes an ordinary movie.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/dib_reading.h"
#include "engine/engine_test_support.h"
#include "engine/foreign_fixtures.h"
#include "engine/movie_file_fixtures.h"
#include "engine/video_fixtures.h"
#include "engine/video_stepping.h"
#include "platform/engine/model/movies.h"

namespace {

using engine_test::OwnedMovie;
using engine_test::TemporaryFolder;
namespace fs = std::filesystem;

using stepping_test::kSyncSample;
using stepping_test::Step;
using stepping_test::StepThrough;

struct Layout {
    const char* name;
    const char* movieFlags;
    // How much later FFmpeg's remux shows the frames than the file's own times, where FFmpeg
    // reads them its own way: CMAF's B-frames have negative composition offsets, by which FFmpeg
    // moves every frame later; and the sound's edit of no duration FFmpeg reads as starting its
    // priming before 0, and the remux moves everything later by it. The engine shows each frame
    // at its composition time through the edits, as the file format defines them.
    TimeValue ffmpegShift = 0;
};

void PrintTo(const Layout& layout, std::ostream* out) {
    *out << layout.name;
}

const Layout kLayouts[] = {
    {"fragments_after_an_empty_moov", "frag_keyframe+empty_moov"},
    {"fragments_based_at_their_moof", "frag_keyframe+empty_moov+default_base_moof"},
    {"dash_segments", "dash"},
    {"cmaf_segments", "cmaf", 40},  // one frame
    {"a_moov_holding_the_first_samples", "frag_keyframe"},
    {"an_edit_of_no_duration", "frag_keyframe+delay_moov", 46},  // 1024 samples at 22050 Hz
};

// H.264 with B-frames, so that composition offsets and sync flags matter, and sound.
const std::string kSource =
    "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=22050 -t 2 "
    "-c:v libx264 -bf 2 -g 12 -c:a aac -b:a 32k -f mp4 -movflags ";

fs::path Fragmented(const Layout& layout) {
    return movie_reading_test::FfmpegFixture(std::string("fragmented-") + layout.name,
                                             kSource + layout.movieFlags, ".mp4");
}

fs::path Remuxed(const Layout& layout) {
    return movie_reading_test::FfmpegFixture(std::string("fragmented-remux-") + layout.name,
                                             "-i '" + Fragmented(layout).string() + "' -c copy",
                                             ".mp4");
}

// Whether the file holds an atom of `type` at its top level or in its moov.
bool HoldsAtom(const fs::path& file, OSType type) {
    const std::vector<uint8_t> bytes = movie_files_test::FileBytes(file);
    for (const auto& atom : movie_files_test::AtomsIn(bytes, 0, bytes.size())) {
        if (atom.type == type) {
            return true;
        }
    }
    return movie_files_test::FindAtom(bytes, {engine::FourCC("moov"), type}).has_value();
}

class FragmentedFiles : public testing::TestWithParam<Layout> {
  protected:
    void SetUp() override {
        if (!foreign_test::FfmpegHasEncoder("libx264")) {
            GTEST_SKIP() << "ffmpeg has no libx264";
        }
        path_ = Fragmented(GetParam());
        ASSERT_TRUE(HoldsAtom(path_, engine::FourCC("moof"))) << "ffmpeg wrote no fragments";
        movie_ = movie_files_test::OpenMovie(path_);
        ASSERT_NE(movie_, nullptr);
    }

    fs::path path_;
    OwnedMovie movie_;
};

// ffprobe lists each sample once, in the order of the fragments, where the engine's joined tables
// put it.
TEST_P(FragmentedFiles, SamplesAreWhereFfprobeFindsThePackets) {
    ASSERT_EQ(GetMovieTrackCount(movie_.get()), 2);
    for (int32_t index = 1; index <= 2; ++index) {
        SCOPED_TRACE("track " + std::to_string(index));
        const MediaRecord* media =
            engine::FindLiveMedia(GetTrackMedia(GetMovieIndTrack(movie_.get(), index)));
        ASSERT_NE(media, nullptr);
        movie_reading_test::ExpectSamplesAreFfprobesPackets(path_, index - 1, *media);
    }
}

TEST_P(FragmentedFiles, StepsExactlyAsItsUnfragmentedRemuxDoes) {
    OwnedMovie remuxed = movie_files_test::OpenMovie(Remuxed(GetParam()));
    ASSERT_NE(remuxed, nullptr);
    const auto shifted = [this](std::vector<Step> steps) {
        for (Step& step : steps) {
            step.time -= GetParam().ffmpegShift;
        }
        return steps;
    };
    const std::vector<Step> steps = StepThrough(movie_.get());
    EXPECT_EQ(steps.size(), 50u);
    EXPECT_EQ(steps, shifted(StepThrough(remuxed.get())));
    EXPECT_EQ(StepThrough(movie_.get(), false, kSyncSample),
              shifted(StepThrough(remuxed.get(), false, kSyncSample)));
}

#if ZYX_WITH_LIBAV
// GetMoviePict in the middle of each frame shows the frame FFmpeg decodes from the file.
TEST_P(FragmentedFiles, PicturesAreTheFramesFfmpegDecodes) {
    const std::vector<Step> steps = StepThrough(movie_.get());
    const video_test::ReferenceFrames reference = video_test::DecodeWithFfmpeg(path_, 160, 120);
    ASSERT_EQ(reference.frames.size(), steps.size());
    for (std::size_t frame = 0; frame < steps.size(); frame += 3) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        PicHandle picture =
            GetMoviePict(movie_.get(), steps[frame].time + steps[frame].duration / 2);
        ASSERT_NE(picture, nullptr);
        const std::vector<uint32_t> pixels = frames_test::PixelsOf(picture);
        ASSERT_FALSE(pixels.empty());
        EXPECT_GE(video_test::Psnr(reference.frames[frame], pixels), video_test::kMatchingPsnr);
    }
}
#endif

// Flattened, or saved as a movie resource that refers to the fragments' data in place, the
// movie is an ordinary one that steps as the fragmented file does and reads in ffprobe as the
// remux does.
TEST_P(FragmentedFiles, SavingWritesAnOrdinaryMovie) {
    TemporaryFolder folder;
    const fs::path flattened = folder.Path() / "flattened.mov";
    const fs::path reference = folder.Path() / "reference.mov";
    ASSERT_EQ(movie_files_test::Flatten(movie_.get(), flattened), noErr);
    ASSERT_EQ(movie_files_test::SaveMovieResource(movie_.get(), reference), noErr);
    const std::vector<Step> steps = StepThrough(movie_.get());
    for (const fs::path& saved : {flattened, reference}) {
        SCOPED_TRACE(saved.filename().string());
        EXPECT_FALSE(HoldsAtom(saved, engine::FourCC("moof")));
        EXPECT_FALSE(HoldsAtom(saved, engine::FourCC("mvex")));
        OwnedMovie reopened = movie_files_test::OpenMovie(saved);
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(StepThrough(reopened.get()), steps);
        // FFmpeg reads the sound's edit of no duration its own way, so the frames alone.
        const auto counts = foreign_test::DecodedFrameCounts(saved, "-enable_drefs 1");
        ASSERT_EQ(counts.size(), 2u);
        EXPECT_EQ(counts.front(), foreign_test::DecodedFrameCounts(path_).front());
    }
    EXPECT_FALSE(HoldsAtom(reference, engine::FourCC("mdat")))
        << "the samples stay in the fragmented file";
    EXPECT_LT(fs::file_size(reference), fs::file_size(path_) / 4);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FragmentedFiles, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) {
                             return std::string(info.param.name);
                         });

// A stream joined part way, as a DASH player joins a live one: the initialization (ftyp and moov)
// and the segments from the second on. Its frames show at the times they have in the whole
// stream, after nothing, and the first of them is a key frame.
TEST(FragmentedFileDetails, AStreamJoinedPartWayShowsItsFramesWhenTheWholeStreamWould) {
    if (!foreign_test::FfmpegHasEncoder("libx264")) {
        GTEST_SKIP() << "ffmpeg has no libx264";
    }
    const Layout& dash = kLayouts[2];
    const fs::path whole = Fragmented(dash);
    const std::vector<uint8_t> bytes = movie_files_test::FileBytes(whole);
    const auto atoms = movie_files_test::AtomsIn(bytes, 0, bytes.size());
    std::vector<uint8_t> joined;
    bool inFirstSegment = false;
    bool pastFirstSegment = false;
    for (const auto& atom : atoms) {
        const bool keep =
            pastFirstSegment || (!inFirstSegment && atom.type != engine::FourCC("sidx"));
        if (atom.type == engine::FourCC("sidx") && !pastFirstSegment) {
            inFirstSegment = true;
        }
        if (keep) {
            joined.insert(joined.end(), bytes.begin() + std::ptrdiff_t(atom.offset),
                          bytes.begin() + std::ptrdiff_t(atom.offset + atom.size));
        }
        pastFirstSegment =
            pastFirstSegment || (inFirstSegment && atom.type == engine::FourCC("mdat"));
    }
    ASSERT_LT(joined.size(), bytes.size());
    TemporaryFolder folder;
    const fs::path path = folder.Path() / "joined.mp4";
    movie_reading_test::WriteFile(path, joined);

    OwnedMovie wholeMovie = movie_files_test::OpenMovie(whole);
    OwnedMovie joinedMovie = movie_files_test::OpenMovie(path);
    ASSERT_NE(wholeMovie, nullptr);
    ASSERT_NE(joinedMovie, nullptr);
    const std::vector<Step> steps = StepThrough(joinedMovie.get());
    ASSERT_FALSE(steps.empty());
    EXPECT_GT(steps.front().time, 0);
    std::vector<Step> tail;
    for (const Step& step : StepThrough(wholeMovie.get())) {
        if (step.time >= steps.front().time) {
            tail.push_back(step);
        }
    }
    EXPECT_EQ(tail.size(), 50u - 12u) << "a segment of twelve frames left out";
    EXPECT_EQ(steps, tail);
    const std::vector<Step> keys = StepThrough(joinedMovie.get(), false, kSyncSample);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), steps.front());
}

}  // namespace
