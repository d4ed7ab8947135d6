// Compressed video in pictures: GetMoviePict on movies ffmpeg made (H.264 and MPEG-4 video with
// B-frames, Motion JPEG, PNG, Animation, Y'CbCr layouts) shows the frame ffmpeg decodes for that
// time; pictures at increasing times continue from where the decoder is; damaged and missing
// samples draw nothing and never crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/base/engine_control.h"
#include "platform/engine/model/movie_model.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/quickdraw/gworlds.h"
#include "platform/engine/video/pictures.h"
#include "tests/engine/dib_reading.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/foreign_fixtures.h"
#include "tests/engine/movie_file_fixtures.h"
#include "tests/engine/video_fixtures.h"

#if ZYX_WITH_LIBAV

namespace {

using engine_test::OwnedMovie;
using video_test::VideoFixture;

constexpr uint32_t kWhite = 0xFFFFFF;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, rows top first
};

// GetMoviePict at `time`, read back through its DIB; the picture and the DIB are released.
Picture PictureAt(Movie movie, TimeValue time) {
    Picture picture;
    PicHandle handle = GetMoviePict(movie, time);
    EXPECT_EQ(GetMoviesError(), noErr);
    if (handle == nullptr) {
        ADD_FAILURE() << "no picture at " << time;
        return picture;
    }
    void* dib = GetDIBFromPICT(handle);
    if (const auto read = frames_test::ReadDib(dib)) {
        picture.width = read->width;
        picture.height = read->height;
        picture.pixels = read->Pixels();
    }
    GlobalFree(dib);
    KillPicture(handle);
    return picture;
}

// The middle of display frame `frame`, in movie time.
TimeValue FrameTime(Movie movie, const VideoFixture& fixture, int frame) {
    const int64_t scale = GetMovieTimeScale(movie);
    return static_cast<TimeValue>((2 * frame + 1) * scale / (2 * fixture.framesPerSecond));
}

const MediaRecord& VideoMedia(const OwnedMovie& movie) {
    const MovieRecord* record = engine::FindLiveMovie(movie.get());
    EXPECT_NE(record, nullptr);
    EXPECT_FALSE(record->tracks.empty());
    return *record->tracks.front()->media;
}

// The 0-based decode position of display frame `frame`: where its sample is among the samples
// sorted by display start.
uint32_t DecodePositionOf(const MediaRecord& media, int frame) {
    std::vector<std::pair<int64_t, uint32_t>> starts;
    engine::SampleCursor cursor(media);
    engine::MediaSample sample;
    while (cursor.Next(&sample)) {
        starts.emplace_back(sample.decodeTime + sample.compositionOffset, sample.number - 1);
    }
    std::sort(starts.begin(), starts.end());
    return starts.at(static_cast<std::size_t>(frame)).second;
}

void ExpectMatches(const Picture& picture, const video_test::ReferenceFrames& reference,
                   int frame) {
    ASSERT_LT(static_cast<std::size_t>(frame), reference.frames.size());
    ASSERT_EQ(picture.width, reference.width);
    ASSERT_EQ(picture.height, reference.height);
    EXPECT_GE(video_test::Psnr(reference.frames[frame], picture.pixels), video_test::kMatchingPsnr)
        << "frame " << frame;
}

void ExpectNothingDrawn(const Picture& picture) {
    ASSERT_FALSE(picture.pixels.empty());
    EXPECT_TRUE(std::all_of(picture.pixels.begin(), picture.pixels.end(),
                            [](uint32_t pixel) { return pixel == kWhite; }));
}

using video_test::WorldPixels;

class CompressedPictures : public testing::TestWithParam<VideoFixture> {};

// Frames out of order, so that the decoder both goes on and goes back; the last frame too.
TEST_P(CompressedPictures, ShowTheFrameFfmpegDecodesForThatTime) {
    const VideoFixture& fixture = GetParam();
    const std::filesystem::path file = video_test::FixtureFile(fixture);
    const video_test::ReferenceFrames reference =
        video_test::DecodeWithFfmpeg(file, fixture.width, fixture.height, fixture.referenceOptions);
    const int count = static_cast<int>(reference.frames.size());
    ASSERT_GE(count, 5);
    OwnedMovie movie = movie_files_test::OpenMovie(file);
    ASSERT_NE(movie, nullptr);
    const std::vector<int> frames = {count / 2 + 1, 1, 2, 0, count / 2, count - 1, 3};
    if (fixture.reordered) {
        const MediaRecord& media = VideoMedia(movie);
        EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](int frame) {
            return DecodePositionOf(media, frame) != static_cast<uint32_t>(frame);
        })) << "no frame checked is decoded out of display order";
    }
    for (int frame : frames) {
        SCOPED_TRACE(frame);
        ExpectMatches(PictureAt(movie.get(), FrameTime(movie.get(), fixture, frame)), reference,
                      frame);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CompressedPictures,
                         testing::ValuesIn(video_test::VideoFixtures()),
                         [](const testing::TestParamInfo<VideoFixture>& info) {
                             return std::string(info.param.name);
                         });

// The frame is converted to the size the box gives it, as ffmpeg scales it, not drawn at its own
// size and stretched pixel by pixel.
TEST(CompressedPicturesInABox, AreConvertedToTheSizeTheyAreDrawnAt) {
    const VideoFixture& fixture = video_test::VideoFixtures().front();
    const std::filesystem::path file = video_test::FixtureFile(fixture);
    struct Case {
        int width;
        int height;
    };
    for (const Case& c : {Case{320, 240}, Case{80, 60}, Case{240, 120}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const video_test::ReferenceFrames reference =
            video_test::DecodeWithFfmpeg(file, c.width, c.height,
                                         "-vf scale=" + std::to_string(c.width) + ":" +
                                             std::to_string(c.height) + ":flags=bicubic");
        OwnedMovie movie = movie_files_test::OpenMovie(file);
        ASSERT_NE(movie, nullptr);
        const Rect box = {0, 0, static_cast<int16_t>(c.height), static_cast<int16_t>(c.width)};
        SetMovieBox(movie.get(), &box);
        for (int frame : {12, 3}) {
            SCOPED_TRACE(frame);
            ExpectMatches(PictureAt(movie.get(), FrameTime(movie.get(), fixture, frame)), reference,
                          frame);
        }
    }
}

// Each new size is a new conversion, which keeps the movie's colours: its matrix and its range.
TEST(CompressedPicturesInABox, KeepTheirColoursFromOneSizeToTheNext) {
    for (const char* name :
         {"h264_bt709_colr_mov", "h264_full_range_nclx_mp4", "mjpeg_bt709_colr_mov", "mjpeg_mov"}) {
        SCOPED_TRACE(name);
        const VideoFixture& fixture = video_test::FixtureNamed(name);
        const std::filesystem::path file = video_test::FixtureFile(fixture);
        OwnedMovie movie = movie_files_test::OpenMovie(file);
        ASSERT_NE(movie, nullptr);
        struct Case {
            int width;
            int height;
        };
        for (const Case& c :
             {Case{fixture.width, fixture.height}, Case{120, 90}, Case{80, 60}, Case{120, 90}}) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
            const video_test::ReferenceFrames reference = video_test::DecodeWithFfmpeg(
                file, c.width, c.height,
                video_test::ScaledReferenceOptions(fixture, c.width, c.height));
            const Rect box = {0, 0, static_cast<int16_t>(c.height), static_cast<int16_t>(c.width)};
            SetMovieBox(movie.get(), &box);
            ExpectMatches(PictureAt(movie.get(), FrameTime(movie.get(), fixture, 3)), reference, 3);
        }
    }
}

// Playing into a graphics world: each pass of MoviesTask shows the frame of the clock's time, and
// decodes only the samples since the last one.
TEST(CompressedPlayback, MoviesTaskShowsEachFrameDecodingOnlyTheNewSamples) {
    const VideoFixture& fixture = video_test::VideoFixtures().front();
    const std::filesystem::path file = video_test::FixtureFile(fixture);
    const video_test::ReferenceFrames reference =
        video_test::DecodeWithFfmpeg(file, fixture.width, fixture.height);
    engine_control::UseTestClock(true);
    OwnedMovie movie = movie_files_test::OpenMovie(file);
    ASSERT_NE(movie, nullptr);
    const Rect bounds = {0, 0, static_cast<int16_t>(fixture.height),
                         static_cast<int16_t>(fixture.width)};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    SetMovieGWorld(movie.get(), world, nullptr);
    StartMovie(movie.get());
    const int64_t frameMilliseconds = 1000 / fixture.framesPerSecond;
    engine_control::AdvanceTestClock(frameMilliseconds / 2);
    MoviesTask(movie.get(), 0);
    for (int frame = 1; frame < 24; ++frame) {
        SCOPED_TRACE(frame);
        engine_control::ResetDecodedSampleCount();
        engine_control::AdvanceTestClock(frameMilliseconds);
        MoviesTask(movie.get(), 0);
        // B-frames hold back at most 2 frames, and a new group starts with its key frame.
        EXPECT_LE(engine_control::DecodedSampleCount(), 3u);
        EXPECT_GE(video_test::Psnr(reference.frames.at(frame), WorldPixels(world)),
                  video_test::kMatchingPsnr);
    }
    StopMovie(movie.get());
    SetMovieGWorld(movie.get(), nullptr, nullptr);
    DisposeGWorld(world);
    engine_control::UseTestClock(false);
}

// ---- The same frame, whatever came before -----------------------------------------------------

// Frames swscale converts otherwise than it was asked (full-range 4:4:4, odd sizes), at their own
// size and scaled, in pictures and drawn by MoviesTask, in an order that goes back and forth.
class ConversionOrder : public testing::TestWithParam<const char*> {
  protected:
    static const VideoFixture& Fixture() {
        for (const VideoFixture& fixture : video_test::VideoFixtures()) {
            if (std::string(fixture.name) == GetParam()) {
                return fixture;
            }
        }
        throw std::runtime_error(std::string("no fixture ") + GetParam());
    }
    static video_test::ReferenceFrames Reference(int width, int height) {
        return video_test::DecodeWithFfmpeg(
            video_test::FixtureFile(Fixture()), width, height,
            "-vf scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=bicubic");
    }
    static constexpr int kFrames[] = {15, 10, 15, 3, 16, 15};
};

TEST_P(ConversionOrder, PicturesAtAnySizeMatchFfmpegEveryTime) {
    const VideoFixture& fixture = Fixture();
    struct Size {
        int width;
        int height;
    };
    for (const Size size : {Size{fixture.width, fixture.height}, Size{241, 181}, Size{80, 60}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const video_test::ReferenceFrames reference = Reference(size.width, size.height);
        OwnedMovie movie = movie_files_test::OpenMovie(video_test::FixtureFile(fixture));
        ASSERT_NE(movie, nullptr);
        const Rect box = {0, 0, static_cast<int16_t>(size.height),
                          static_cast<int16_t>(size.width)};
        SetMovieBox(movie.get(), &box);
        for (int frame : kFrames) {
            SCOPED_TRACE(frame);
            ExpectMatches(PictureAt(movie.get(), FrameTime(movie.get(), fixture, frame)), reference,
                          frame);
        }
    }
}

TEST_P(ConversionOrder, MoviesTaskDrawsWhatFfmpegDecodesEveryTime) {
    const VideoFixture& fixture = Fixture();
    constexpr int kWidth = 241;
    constexpr int kHeight = 181;
    const video_test::ReferenceFrames reference = Reference(kWidth, kHeight);
    OwnedMovie movie = movie_files_test::OpenMovie(video_test::FixtureFile(fixture));
    ASSERT_NE(movie, nullptr);
    const Rect bounds = {0, 0, kHeight, kWidth};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    SetMovieBox(movie.get(), &bounds);
    SetMovieGWorld(movie.get(), world, nullptr);
    for (int frame : kFrames) {
        SCOPED_TRACE(frame);
        SetMovieTimeValue(movie.get(), FrameTime(movie.get(), fixture, frame));
        MoviesTask(movie.get(), 0);
        EXPECT_GE(video_test::Psnr(reference.frames.at(frame), WorldPixels(world)),
                  video_test::kMatchingPsnr);
    }
    SetMovieGWorld(movie.get(), nullptr, nullptr);
    DisposeGWorld(world);
}

INSTANTIATE_TEST_SUITE_P(FullRangeAndOddSizes, ConversionOrder,
                         testing::Values("mjpeg_yuvj444p_odd_size_mov", "h264_full_range_444_mov"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// ---- Where decoding starts -------------------------------------------------------------------

// H.264 with B-frames, a key frame every 10 frames: the samples handed to the decoder for one
// picture, on a movie whose decoder is where earlier pictures left it, without the frame cache.
class DecodingPosition : public testing::Test {
  protected:
    video_test::FrameCacheBounds noCache_{0, 0};

    static const VideoFixture& Fixture() { return video_test::VideoFixtures().front(); }

    // What a picture of that frame costs on a movie just opened.
    static uint64_t FreshCost(int frame) {
        OwnedMovie movie = movie_files_test::OpenMovie(video_test::FixtureFile(Fixture()));
        engine_control::ResetDecodedSampleCount();
        PictureAt(movie.get(), FrameTime(movie.get(), Fixture(), frame));
        return engine_control::DecodedSampleCount();
    }
};

TEST_F(DecodingPosition, LaterFramesContinueAndEarlierOnesStartAgainFromTheKeyFrame) {
    OwnedMovie movie = movie_files_test::OpenMovie(video_test::FixtureFile(Fixture()));
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(std::string(Fixture().name), "h264_b_frames_mov");
    enum class Cost { fresh, frames_between, none };
    struct Step {
        int frame;
        Cost cost;
    };
    // B-frames hold back at most 2 frames, so a step costs at most the frames between and 2.
    constexpr uint64_t kHeldBack = 2;
    const Step steps[] = {
        {21, Cost::fresh},  // from the key frame at 20
        {22, Cost::frames_between}, {25, Cost::frames_between},
        {28, Cost::frames_between}, {28, Cost::none},  // the frame already shown
        {23, Cost::fresh},                             // back: from the key frame again
        {24, Cost::frames_between}, {3, Cost::fresh},  // back to another group
        {17, Cost::fresh},  // on past a key frame nearer than where the decoder is
        {19, Cost::frames_between}, {21, Cost::frames_between},  // into the next group
    };
    int previous = -1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.frame);
        engine_control::ResetDecodedSampleCount();
        PictureAt(movie.get(), FrameTime(movie.get(), Fixture(), step.frame));
        const uint64_t cost = engine_control::DecodedSampleCount();
        switch (step.cost) {
            case Cost::fresh:
                EXPECT_EQ(cost, FreshCost(step.frame));
                break;
            case Cost::frames_between: {
                const uint64_t between = static_cast<uint64_t>(step.frame - previous);
                EXPECT_LE(cost, between + kHeldBack);
                EXPECT_LT(cost, FreshCost(step.frame));
                break;
            }
            case Cost::none:
                EXPECT_EQ(cost, 0u);
                break;
        }
        previous = step.frame;
    }
}

// ---- Extension atoms after the image description
// -------------------------------------------------

using Bytes = std::vector<uint8_t>;

// The whole atoms of an extension list, read here independently of the engine.
std::vector<Bytes> SplitAtoms(const uint8_t* data, std::size_t size) {
    std::vector<Bytes> atoms;
    std::size_t at = 0;
    while (at + 8 <= size) {
        const std::size_t atomSize = std::size_t{data[at]} << 24 | std::size_t{data[at + 1]} << 16 |
                                     std::size_t{data[at + 2]} << 8 | data[at + 3];
        if (atomSize < 8 || atomSize > size - at) {
            break;
        }
        atoms.emplace_back(data + at, data + at + atomSize);
        at += atomSize;
    }
    EXPECT_EQ(at, size) << "the fixture's list is read whole";
    return atoms;
}

std::string TypeOf(const Bytes& atom) {
    return std::string(atom.begin() + 4, atom.begin() + 8);
}

Bytes Joined(const std::vector<Bytes>& atoms) {
    Bytes joined;
    for (const Bytes& atom : atoms) {
        joined.insert(joined.end(), atom.begin(), atom.end());
    }
    return joined;
}

// The atom of that type moved to the end, with a size of 0.
Bytes LastWithSizeZero(std::vector<Bytes> atoms, const std::string& type) {
    const auto found = std::find_if(atoms.begin(), atoms.end(),
                                    [&](const Bytes& atom) { return TypeOf(atom) == type; });
    EXPECT_NE(found, atoms.end()) << type;
    Bytes moved = *found;
    atoms.erase(found);
    std::fill(moved.begin(), moved.begin() + 4, 0);
    atoms.push_back(moved);
    return Joined(atoms);
}

// The last atom made 4 bytes shorter and of a type nobody reads, and a zero word after it.
Bytes EndingInAZeroWord(std::vector<Bytes> atoms) {
    Bytes& last = atoms.back();
    last.resize(last.size() - 4);
    const std::size_t size = last.size();
    const uint8_t header[] = {0, 0, 0, static_cast<uint8_t>(size), 'f', 'r', 'e', 'e'};
    std::copy(std::begin(header), std::end(header), last.begin());
    last.insert(last.end(), 4, 0);
    return Joined(atoms);
}

// Atoms are read as everywhere else in a file: a size of 0 runs to the end of the list, and a
// zero word, less than a header, ends it.
TEST(ExtensionAtoms, ASizeOfZeroRunsToTheEndOfTheListAndAZeroWordEndsIt) {
    struct Case {
        const char* name;
        const char* fixture;
        std::function<Bytes(const std::vector<Bytes>&)> rewrite;
    };
    const Case cases[] = {
        {"avcC last with size 0", "h264_b_frames_mov",
         [](const std::vector<Bytes>& atoms) { return LastWithSizeZero(atoms, "avcC"); }},
        // Without its colr the frame would be converted with the decoder's BT.601.
        {"colr last with size 0", "mjpeg_bt709_colr_mov",
         [](const std::vector<Bytes>& atoms) { return LastWithSizeZero(atoms, "colr"); }},
        {"a zero word after the last atom", "mjpeg_bt709_colr_mov", EndingInAZeroWord},
    };
    engine_test::TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoFixture* fixture = nullptr;
        for (const VideoFixture& each : video_test::VideoFixtures()) {
            if (std::string(each.name) == c.fixture) {
                fixture = &each;
            }
        }
        ASSERT_NE(fixture, nullptr);
        const std::filesystem::path original = video_test::FixtureFile(*fixture);
        Bytes entry;
        {
            OwnedMovie movie = movie_files_test::OpenMovie(original);
            ASSERT_NE(movie, nullptr);
            entry = VideoMedia(movie).sampleDescriptions.at(0).bytes;
        }
        constexpr std::size_t kImageDescriptionSize = 86;
        ASSERT_GT(entry.size(), kImageDescriptionSize);
        Bytes file = movie_reading_test::ReadFile(original);
        const auto at = std::search(file.begin(), file.end(), entry.begin(), entry.end());
        ASSERT_NE(at, file.end());
        const Bytes list = c.rewrite(
            SplitAtoms(entry.data() + kImageDescriptionSize, entry.size() - kImageDescriptionSize));
        ASSERT_EQ(list.size(), entry.size() - kImageDescriptionSize);
        std::copy(list.begin(), list.end(), at + kImageDescriptionSize);
        const std::filesystem::path changed = folder.Path() / (std::string(c.fixture) + ".mov");
        movie_reading_test::WriteFile(changed, file);

        const video_test::ReferenceFrames reference = video_test::DecodeWithFfmpeg(
            original, fixture->width, fixture->height, fixture->referenceOptions);
        OwnedMovie movie = movie_files_test::OpenMovie(changed);
        ASSERT_NE(movie, nullptr);
        for (int frame : {0, 7}) {
            SCOPED_TRACE(frame);
            ExpectMatches(PictureAt(movie.get(), FrameTime(movie.get(), *fixture, frame)),
                          reference, frame);
        }
    }
}

// ---- Sync samples the decoder cannot start from ------------------------------------------------

// Movies whose stss lists samples decoding cannot start from: every frame, in an order that jumps
// back and forth, shows what ffmpeg decodes from the start, and a sync sample found unusable is not
// started from again.
class UnusableSyncSamples : public testing::Test {
  protected:
    static const VideoFixture& Fixture() { return video_test::VideoFixtures().front(); }

    // The B-frame fixture (key frames at samples 1, 11 and 21) whose stss lists 1, 11 and 15:
    // sample 15 is a frame others were predicted from, no random-access point.
    std::filesystem::path WithAFalseSyncSample() {
        std::vector<uint8_t> bytes =
            movie_reading_test::ReadFile(video_test::FixtureFile(Fixture()));
        const auto stss = movie_files_test::FindAtom(
            bytes, {engine::FourCC("moov"), engine::FourCC("trak"), engine::FourCC("mdia"),
                    engine::FourCC("minf"), engine::FourCC("stbl"), engine::FourCC("stss")});
        EXPECT_TRUE(stss.has_value());
        const uint64_t entries = stss->offset + 16;
        EXPECT_EQ(movie_files_test::ReadU32(bytes, entries - 4), 3u);
        EXPECT_EQ(movie_files_test::ReadU32(bytes, entries + 8), 21u);
        bytes[entries + 8 + 3] = 15;
        const std::filesystem::path file = folder_.Path() / "false-sync-sample.mov";
        movie_reading_test::WriteFile(file, bytes);
        return file;
    }

    static void ExpectEveryFrameInAnyOrder(const std::filesystem::path& file,
                                           const std::filesystem::path& original,
                                           const VideoFixture& fixture) {
        const video_test::ReferenceFrames reference =
            video_test::DecodeWithFfmpeg(original, fixture.width, fixture.height);
        const int count = static_cast<int>(reference.frames.size());
        ASSERT_GE(count, 20);
        OwnedMovie movie = movie_files_test::OpenMovie(file);
        ASSERT_NE(movie, nullptr);
        std::vector<int> frames;
        for (int frame = count - 1; frame >= count / 2; --frame) {
            frames.push_back(frame);
            frames.push_back(count - 1 - frame);
        }
        for (int frame : frames) {
            SCOPED_TRACE(frame);
            ExpectMatches(PictureAt(movie.get(), FrameTime(movie.get(), fixture, frame)), reference,
                          frame);
        }
    }

    engine_test::TemporaryFolder folder_;
};

TEST_F(UnusableSyncSamples, AFalseSyncSampleInTheTableGivesWayToTheOneBefore) {
    ExpectEveryFrameInAnyOrder(WithAFalseSyncSample(), video_test::FixtureFile(Fixture()),
                               Fixture());
}

TEST_F(UnusableSyncSamples, OneFoundUnusableIsNotStartedFromAgain) {
    // Without the frame cache, which would show the frame again without decoding anything.
    video_test::FrameCacheBounds noCache(0, 0);
    OwnedMovie movie = movie_files_test::OpenMovie(WithAFalseSyncSample());
    ASSERT_NE(movie, nullptr);
    constexpr int kFrame = 18;  // decoded after sample 15, before the key frame at 21
    const uint32_t position = DecodePositionOf(VideoMedia(movie), kFrame);
    ASSERT_GE(position, 14u);
    ASSERT_LT(position, 20u);
    const TimeValue time = FrameTime(movie.get(), Fixture(), kFrame);
    engine_control::ResetDecodedSampleCount();
    PictureAt(movie.get(), time);
    const uint64_t first = engine_control::DecodedSampleCount();
    PictureAt(movie.get(), FrameTime(movie.get(), Fixture(), 2));
    engine_control::ResetDecodedSampleCount();
    PictureAt(movie.get(), time);
    const uint64_t again = engine_control::DecodedSampleCount();
    // The first time the run from 15 came to nothing before the one from 11 gave the frame.
    EXPECT_LT(again, first);
    EXPECT_LE(again, position + 1 - 10 + 2) << "from the key frame at 11, 2 held back at most";
}

// x264's open groups of pictures: I-frames that are no IDR, marked as sync samples, with frames
// after them predicted from up to four earlier ones.
TEST_F(UnusableSyncSamples, OpenGroupsOfPicturesDecodeAsFfmpegDecodesThemFromTheStart) {
    if (!foreign_test::FfmpegHasEncoder("libx264")) {
        GTEST_SKIP() << "ffmpeg has no libx264";
    }
    const VideoFixture fixture = {
        "h264_open_gop_mov",
        "-f lavfi -i testsrc2=size=160x120:rate=10 -t 3 -c:v libx264 -bf 2 -g 10 "
        "-x264-params open-gop=1:ref=4 -pix_fmt yuv420p",
        ".mov",
        160,
        120,
        10,
        true};
    const std::filesystem::path file = video_test::FixtureFile(fixture);
    {
        OwnedMovie movie = movie_files_test::OpenMovie(file);
        ASSERT_NE(movie, nullptr);
        const auto& syncs = VideoMedia(movie).samples.syncSamples;
        ASSERT_TRUE(syncs.has_value());
        ASSERT_GE(syncs->size(), 3u) << "the I-frames of the later groups are sync samples";
    }
    ExpectEveryFrameInAnyOrder(file, file, fixture);
}

// ---- Damaged and missing samples ---------------------------------------------------------------

// A copy of a fixture with one sample's bytes inverted, or cut short in a sample.
class DamagedVideo : public testing::Test {
  protected:
    struct Damage {
        const char* name;
        const char* fixture;
        int frame;                // display frame whose sample is damaged
        bool cutHere;             // the file ends inside that sample instead
        std::vector<int> intact;  // frames that still show what ffmpeg decodes from the whole file
    };

    // The file with that frame's sample damaged, and the sample's place.
    std::filesystem::path Damaged(const VideoFixture& fixture, int frame, bool cut) {
        const std::filesystem::path original = video_test::FixtureFile(fixture);
        OwnedMovie movie = movie_files_test::OpenMovie(original);
        const MediaRecord& media = VideoMedia(movie);
        engine::MediaSample sample;
        EXPECT_EQ(engine::FindSample(media, DecodePositionOf(media, frame) + 1, &sample), noErr);
        std::vector<uint8_t> bytes = movie_reading_test::ReadFile(original);
        EXPECT_LE(sample.offset + sample.size, bytes.size());
        if (cut) {
            bytes.resize(sample.offset + sample.size / 2);
        } else {
            for (uint64_t at = sample.offset; at < sample.offset + sample.size; ++at) {
                bytes[at] ^= 0xFF;
            }
        }
        const std::filesystem::path damaged =
            folder_.Path() / (std::string("damaged") + fixture.extension);
        movie_reading_test::WriteFile(damaged, bytes);
        return damaged;
    }

    engine_test::TemporaryFolder folder_;
};

TEST_F(DamagedVideo, ShowNothingForTheDamagedFrameAndTheRestAsBefore) {
    const Damage damages[] = {
        // The key frame of the second group: its group cannot decode, the first still can (but
        // for its last frames, which the decoder gives out only once it has the next group).
        {"inverted H.264 key frame", "h264_b_frames_mov", 10, false, {0, 4, 7}},
        // A frame others refer to: concealed or left out, never a crash.
        {"inverted H.264 P-frame", "h264_b_frames_mov", 13, false, {0, 9, 20, 29}},
        {"inverted MPEG-4 frame", "mpeg4_b_frames_mov", 6, false, {0, 3, 12, 29}},
        {"inverted JPEG frame", "mjpeg_mov", 5, false, {0, 4, 6, 11}},
        {"file cut inside a JPEG frame", "mjpeg_mov", 7, true, {0, 6}},
        {"file cut inside an H.264 frame", "h264_b_frames_mov", 25, true, {0, 12, 19}},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const VideoFixture& fixture = video_test::FixtureNamed(damage.fixture);
        const video_test::ReferenceFrames reference = video_test::DecodeWithFfmpeg(
            video_test::FixtureFile(fixture), fixture.width, fixture.height);
        OwnedMovie movie =
            movie_files_test::OpenMovie(Damaged(fixture, damage.frame, damage.cutHere));
        ASSERT_NE(movie, nullptr);
        // Every frame, in order and back again, completes with a picture.
        const int count = static_cast<int>(reference.frames.size());
        for (int frame = 0; frame < count; ++frame) {
            PictureAt(movie.get(), FrameTime(movie.get(), fixture, frame));
        }
        const bool intraOnly = std::string(fixture.name).rfind("mjpeg", 0) == 0;
        if (intraOnly || damage.cutHere) {
            ExpectNothingDrawn(
                PictureAt(movie.get(), FrameTime(movie.get(), fixture, damage.frame)));
        }
        for (int frame : damage.intact) {
            SCOPED_TRACE(frame);
            ExpectMatches(PictureAt(movie.get(), FrameTime(movie.get(), fixture, frame)), reference,
                          frame);
        }
    }
}

// What a world of `bounds`, filled with `background`, shows once the movie's frame `frame` is
// drawn into `box`, as 0xAARRGGBB pixels, rows top first.
std::vector<uint32_t> DrawnIntoAWorld(const VideoFixture& fixture, const Rect& bounds,
                                      const Rect& box, int frame, uint32_t background) {
    OwnedMovie movie = movie_files_test::OpenMovie(video_test::FixtureFile(fixture));
    GWorldPtr world = nullptr;
    if (movie == nullptr || NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != noErr) {
        ADD_FAILURE() << "cannot draw " << fixture.name;
        return {};
    }
    engine::GWorldHolder& pixels = *engine::FindLiveGWorld(world);
    pixels.Fill(background);
    SetMovieGWorld(movie.get(), world, nullptr);
    SetMovieBox(movie.get(), &box);
    SetMovieTimeValue(movie.get(), FrameTime(movie.get(), fixture, frame));
    MoviesTask(movie.get(), 0);
    EXPECT_EQ(GetMoviesError(), noErr);
    std::vector<uint32_t> shown;
    for (int y = 0; y < pixels.Height(); ++y) {
        for (int x = 0; x < pixels.Width(); ++x) {
            shown.push_back(pixels.PixelAt(x, y));
        }
    }
    movie.reset();
    DisposeGWorld(world);
    return shown;
}

// A frame drawn at its own size on whole pixels is converted straight into the world where its
// rows suit straight conversion (the box at the world's left edge) and through an image elsewhere
// (one column on): both show the same pixels, to the converters' rounding, and nothing of the
// world outside the box changes.
TEST(FramesDrawnAtTheirOwnSize, ShowTheSamePixelsConvertedStraightOrThroughAnImage) {
    const VideoFixture& fixture = video_test::FixtureNamed("h264_b_frames_mov");
    constexpr uint32_t kBackground = 0xFF123456;
    const int16_t width = static_cast<int16_t>(fixture.width);
    const int16_t height = static_cast<int16_t>(fixture.height);
    const int worldWidth = fixture.width + 32;
    const Rect bounds = {0, 0, static_cast<int16_t>(height + 2), static_cast<int16_t>(worldWidth)};
    const std::vector<uint32_t> straight =
        DrawnIntoAWorld(fixture, bounds, {0, 0, height, width}, 7, kBackground);
    const std::vector<uint32_t> throughImage = DrawnIntoAWorld(
        fixture, bounds, {0, 1, height, static_cast<int16_t>(width + 1)}, 7, kBackground);
    ASSERT_EQ(straight.size(), throughImage.size());
    int differing = 0;  // the largest difference of a channel
    int outsideChanged = 0;
    for (int y = 0; y < bounds.bottom; ++y) {
        for (int x = 0; x < worldWidth; ++x) {
            const uint32_t pixel = straight[static_cast<std::size_t>(y) * worldWidth + x];
            if (y >= height || x >= width) {
                outsideChanged += pixel != kBackground;
                continue;
            }
            const uint32_t other = throughImage[static_cast<std::size_t>(y) * worldWidth + x + 1];
            for (int shift : {0, 8, 16, 24}) {
                const int a = (pixel >> shift) & 0xFF, b = (other >> shift) & 0xFF;
                differing = std::max(differing, std::abs(a - b));
            }
        }
    }
    // Straight in, 4:2:0 frames take the engine's own converter; through an image, swscale's,
    // which rounds the chroma terms to whole levels before it adds them: a few levels apart.
    EXPECT_LE(differing, 3) << "the largest difference of a channel";
    EXPECT_EQ(outsideChanged, 0);
    EXPECT_EQ(throughImage[0], kBackground);
    // And the frame is the one ffmpeg decodes.
    const video_test::ReferenceFrames reference = video_test::DecodeWithFfmpeg(
        video_test::FixtureFile(fixture), fixture.width, fixture.height);
    std::vector<uint32_t> box;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            box.push_back(straight[static_cast<std::size_t>(y) * worldWidth + x] & 0xFFFFFF);
        }
    }
    EXPECT_GE(video_test::Psnr(reference.frames[7], box), video_test::kMatchingPsnr);
}

// Frames with an alpha channel are drawn opaque, in a world whose rows suit swscale too.
TEST(FramesDrawnAtTheirOwnSize, AreOpaqueWhateverTheirAlpha) {
    const VideoFixture& fixture = video_test::FixtureNamed("png_half_alpha_mov");
    const int16_t width = static_cast<int16_t>(fixture.width);
    const int16_t height = static_cast<int16_t>(fixture.height);
    const std::vector<uint32_t> shown =
        DrawnIntoAWorld(fixture, {0, 0, height, width}, {0, 0, height, width}, 2, 0);
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(width) * height);
    EXPECT_TRUE(std::all_of(shown.begin(), shown.end(),
                            [](uint32_t pixel) { return (pixel >> 24) == 0xFF; }));
}

}  // namespace

#endif  // ZYX_WITH_LIBAV
