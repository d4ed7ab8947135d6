// GetMoviePict, GetMoviePosterPict, KillPicture and GetDIBFromPICT on movies of frames of known
// colours: which frame a picture shows, through edits, tracks left out, the box it is scaled
// into, and the handles that are refused.
#include <gtest/gtest.h>

#include <vector>

#include "platform/engine/base/engine_control.h"
#include "platform/engine/model/movie_model.h"
#include "platform/engine/video/pictures.h"
#include "tests/engine/colour_frames.h"
#include "tests/engine/dib_reading.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/movie_file_fixtures.h"
#include "tests/heap_counts.h"

namespace {

using engine_test::OwnedMovie;
using frames_test::FrameColours;
using frames_test::Quarters;

constexpr uint32_t kWhite = 0xFFFFFF;

struct PictureImage {
    Rect frame{};
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, rows top first
    uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The picture's frame and pixels through its DIB; the picture is killed and the DIB freed.
PictureImage TakePicture(PicHandle picture) {
    PictureImage image;
    EXPECT_NE(picture, nullptr);
    if (picture == nullptr) {
        return image;
    }
    image.frame = (*picture)->picFrame;
    void* dib = GetDIBFromPICT(picture);
    EXPECT_NE(dib, nullptr);
    if (const auto read = frames_test::ReadDib(dib)) {
        image.width = read->width;
        image.height = read->height;
        image.pixels = read->Pixels();
    }
    GlobalFree(dib);
    KillPicture(picture);
    EXPECT_EQ(GetMoviesError(), noErr);
    return image;
}

// Every pixel of an image of `width` x `height` shows the frame's quarters.
void ExpectFrame(const PictureImage& image, const Quarters& colours, int width, int height) {
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(image.At(x, y), colours.At(x, y, width, height)) << x << "," << y;
        }
    }
}

void ExpectAll(const PictureImage& image, uint32_t colour) {
    ASSERT_FALSE(image.pixels.empty());
    for (uint32_t pixel : image.pixels) {
        ASSERT_EQ(pixel, colour);
    }
}

class MoviePictures : public testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(engine::LivePictureCount(), picturesBefore_); }
    std::size_t picturesBefore_ = engine::LivePictureCount();
};

TEST_F(MoviePictures, ShowTheFrameAtEachTime) {
    OwnedMovie movie(frames_test::MakeFramesMovie(3));
    struct Case {
        TimeValue time;
        int frame;
    };
    // The end of the movie shows its last frame.
    for (const Case& c : {Case{0, 0}, Case{99, 0}, Case{100, 1}, Case{250, 2}, Case{300, 2}}) {
        SCOPED_TRACE(c.time);
        const PictureImage image = TakePicture(GetMoviePict(movie.get(), c.time));
        EXPECT_EQ(image.frame.left, 0);
        EXPECT_EQ(image.frame.top, 0);
        EXPECT_EQ(image.frame.right, 8);
        EXPECT_EQ(image.frame.bottom, 6);
        ExpectFrame(image, FrameColours(c.frame), 8, 6);
    }
}

TEST_F(MoviePictures, FollowTheEditList) {
    OwnedMovie movie(NewMovie(newMovieActive));
    SetMovieTimeScale(movie.get(), 600);
    Track track = frames_test::AddFramesTrack(
        movie.get(), {FrameColours(0), FrameColours(1), FrameColours(2)}, 100);
    // Media 200..300 again after the whole track, then an empty edit and media 0..100 at half rate.
    ASSERT_EQ(InsertMediaIntoTrack(track, 300, 200, 100, 0x10000), noErr);
    ASSERT_EQ(InsertMediaIntoTrack(track, 500, 0, 100, 0x8000), noErr);
    struct Case {
        TimeValue time;
        int frame;  // -1: nothing drawn
    };
    for (const Case& c : {Case{150, 1}, Case{350, 2}, Case{450, -1}, Case{550, 0}, Case{690, 0}}) {
        SCOPED_TRACE(c.time);
        const PictureImage image = TakePicture(GetMoviePict(movie.get(), c.time));
        if (c.frame < 0) {
            ExpectAll(image, kWhite);
        } else {
            ExpectFrame(image, FrameColours(c.frame), 8, 6);
        }
    }
}

TEST_F(MoviePictures, AreScaledIntoTheMoviesBox) {
    OwnedMovie movie(frames_test::MakeFramesMovie(2));
    const Rect box = {10, 20, 22, 52};  // twice as high, four times as wide, moved
    SetMovieBox(movie.get(), &box);
    const PictureImage image = TakePicture(GetMoviePict(movie.get(), 100));
    EXPECT_EQ(image.frame.top, 10);
    EXPECT_EQ(image.frame.left, 20);
    EXPECT_EQ(image.frame.bottom, 22);
    EXPECT_EQ(image.frame.right, 52);
    ExpectFrame(image, FrameColours(1), 32, 12);
}

TEST_F(MoviePictures, FollowTheMoviesMatrix) {
    OwnedMovie movie(frames_test::MakeFramesMovie(1));
    // Mirrored left to right and moved: the box stays 8x6 with its left edge at 10.
    const Fixed mirror[9] = {-0x10000, 0, 0, 0, 0x10000, 0, 18 << 16, 0, 0x40000000};
    SetMovieMatrix(movie.get(), mirror);
    const PictureImage image = TakePicture(GetMoviePict(movie.get(), 0));
    EXPECT_EQ(image.frame.left, 10);
    EXPECT_EQ(image.frame.right, 18);
    ASSERT_EQ(image.width, 8);
    ASSERT_EQ(image.height, 6);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(image.At(x, y), FrameColours(0).At(7 - x, y, 8, 6)) << x << "," << y;
        }
    }
}

TEST_F(MoviePictures, ScaleEachImageToItsTrackAndStackLayers) {
    OwnedMovie movie(NewMovie(newMovieActive));
    SetMovieTimeScale(movie.get(), 600);
    // A 4x2 image shown over a 16x12 track, and a small track in front of its top-left corner.
    frames_test::FrameFormat small;
    small.width = 4;
    small.height = 2;
    frames_test::AddFramesTrack(movie.get(), {FrameColours(1)}, 100, small, 16, 12);
    Track front = frames_test::AddFramesTrack(
        movie.get(), {{0x111111, 0x222222, 0x333333, 0x444444}}, 100, small);
    SetTrackLayer(front, -1);
    const PictureImage image = TakePicture(GetMoviePict(movie.get(), 0));
    ASSERT_EQ(image.width, 16);
    ASSERT_EQ(image.height, 12);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint32_t expected =
                x < 4 && y < 2 ? Quarters{0x111111, 0x222222, 0x333333, 0x444444}.At(x, y, 4, 2)
                               : FrameColours(1).At(x, y, 16, 12);
            ASSERT_EQ(image.At(x, y), expected) << x << "," << y;
        }
    }
}

TEST_F(MoviePictures, LeaveOutDisabledTracksAndDrawNothingForFramesThatDoNotDecode) {
    OwnedMovie movie(NewMovie(newMovieActive));
    SetMovieTimeScale(movie.get(), 600);
    frames_test::FrameFormat jpeg;
    jpeg.format = engine::FourCC("jpeg");  // bytes that are no JPEG, which no decoder takes
    frames_test::AddFramesTrack(movie.get(), {FrameColours(1)}, 100, jpeg);
    Track hidden = frames_test::AddFramesTrack(movie.get(), {FrameColours(2)}, 100);
    SetTrackEnabled(hidden, 0);
    ExpectAll(TakePicture(GetMoviePict(movie.get(), 0)), kWhite);
    SetTrackEnabled(hidden, 1);
    ExpectFrame(TakePicture(GetMoviePict(movie.get(), 0)), FrameColours(2), 8, 6);
}

TEST_F(MoviePictures, DecodeEachUncompressedLayout) {
    struct Case {
        const char* name;
        int depth;
        int rowPadding;
    };
    for (const Case& c : {Case{"24-bit RGB", 24, 0}, Case{"24-bit RGB, padded rows", 24, 2},
                          Case{"32-bit ARGB", 32, 0}}) {
        SCOPED_TRACE(c.name);
        frames_test::FrameFormat format;
        format.depth = c.depth;
        format.rowPadding = c.rowPadding;
        OwnedMovie movie(frames_test::MakeFramesMovie(2, format));
        ExpectFrame(TakePicture(GetMoviePict(movie.get(), 100)), FrameColours(1), 8, 6);
    }
}

TEST_F(MoviePictures, DescriptionsTheSamplesDoNotMatchDrawNothing) {
    struct Case {
        const char* name;
        std::size_t offset;  // into the stsd entry, big-endian 16 bits
        uint16_t value;
    };
    for (const Case& c :
         {Case{"wider than the bytes", 32, 4000}, Case{"taller than the bytes", 34, 4000},
          Case{"no width", 32, 0}, Case{"a depth not drawn", 82, 8},
          Case{"larger than a graphics world", 32, 0xFFFF}}) {
        SCOPED_TRACE(c.name);
        OwnedMovie movie(frames_test::MakeFramesMovie(1));
        TrackRecord* track = engine::FindLiveTrack(GetMovieIndTrack(movie.get(), 1));
        ASSERT_NE(track, nullptr);
        std::vector<uint8_t>& entry = track->media->sampleDescriptions.at(0).bytes;
        ASSERT_GE(entry.size(), c.offset + 2);
        entry[c.offset] = static_cast<uint8_t>(c.value >> 8);
        entry[c.offset + 1] = static_cast<uint8_t>(c.value);
        ExpectAll(TakePicture(GetMoviePict(movie.get(), 0)), kWhite);
    }
}

TEST_F(MoviePictures, ThePosterShowsThePosterTimeInPosterTracksOnly) {
    OwnedMovie movie(frames_test::MakeFramesMovie(3));
    SetMoviePosterTime(movie.get(), 200);
    ExpectFrame(TakePicture(GetMoviePosterPict(movie.get())), FrameColours(2), 8, 6);
    TrackRecord* track = engine::FindLiveTrack(GetMovieIndTrack(movie.get(), 1));
    ASSERT_NE(track, nullptr);
    track->flags &= ~engine::kTrackInPoster;
    ExpectAll(TakePicture(GetMoviePosterPict(movie.get())), kWhite);
    // GetMoviePict does not look at the poster flag.
    ExpectFrame(TakePicture(GetMoviePict(movie.get(), 0)), FrameColours(0), 8, 6);
}

// ISO files mark no track for the poster and use 0x8 to say the track size is an aspect ratio:
// there every enabled visual track is in the poster.
TEST_F(MoviePictures, InIsoFilesThePosterShowsEveryEnabledVisualTrack) {
    OwnedMovie movie(frames_test::MakeFramesMovie(3));
    SetMoviePosterTime(movie.get(), 200);
    MovieRecord& record = *engine::FindLiveMovie(movie.get());
    TrackRecord& track = *record.tracks.at(0);
    struct Case {
        OSType brand;
        uint32_t flags;
        bool shown;
    };
    const Case cases[] = {
        {engine::FourCC("isom"), engine::kTrackEnabled | engine::kTrackInMovie, true},
        {engine::FourCC("mp42"), engine::kTrackEnabled | engine::kTrackInPoster, true},
        {engine::FourCC("qt  "), engine::kTrackEnabled | engine::kTrackInMovie, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.brand << " flags " << c.flags);
        record.majorBrand = c.brand;
        track.flags = c.flags;
        const PictureImage poster = TakePicture(GetMoviePosterPict(movie.get()));
        if (c.shown) {
            ExpectFrame(poster, FrameColours(2), 8, 6);
        } else {
            ExpectAll(poster, kWhite);
        }
    }
}

// Saved as a QuickTime movie file, or added to a QuickTime movie, an ISO file's tracks stay in
// its poster.
TEST_F(MoviePictures, AnIsoMoviesPosterTracksStayInThePosterAsQuickTimeTracks) {
    OwnedMovie iso(frames_test::MakeFramesMovie(3));
    SetMoviePosterTime(iso.get(), 200);
    MovieRecord& record = *engine::FindLiveMovie(iso.get());
    record.majorBrand = engine::FourCC("isom");
    record.tracks.at(0)->flags = engine::kTrackEnabled | engine::kTrackInMovie;

    engine_test::TemporaryFolder folder;
    const auto path = folder.Path() / "saved.mov";
    ASSERT_EQ(movie_files_test::Flatten(iso.get(), path), noErr);
    OwnedMovie saved = movie_files_test::OpenMovie(path);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(movie_files_test::Record(saved).majorBrand, engine::FourCC("qt  "));
    EXPECT_EQ(movie_files_test::Record(saved).tracks.at(0)->flags, 0xFu);
    ExpectFrame(TakePicture(GetMoviePosterPict(saved.get())), FrameColours(2), 8, 6);

    OwnedMovie quickTime = engine_test::MakeMovie();
    AddMovieSelection(quickTime.get(), iso.get());
    ASSERT_EQ(GetMoviesError(), noErr);
    SetMoviePosterTime(quickTime.get(), 200);
    ExpectFrame(TakePicture(GetMoviePosterPict(quickTime.get())), FrameColours(2), 8, 6);
}

TEST_F(MoviePictures, RefuseBadTimesMoviesAndHandles) {
    OwnedMovie movie(frames_test::MakeFramesMovie(1));
    EXPECT_EQ(GetMoviePict(movie.get(), -1), nullptr);
    EXPECT_EQ(GetMoviesError(), invalidTime);
    EXPECT_EQ(GetMoviePict(movie.get(), 101), nullptr);
    EXPECT_EQ(GetMoviesError(), invalidTime);
    int notAMovie = 0;
    EXPECT_EQ(GetMoviePict(reinterpret_cast<Movie>(&notAMovie), 0), nullptr);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
    EXPECT_EQ(GetMoviePosterPict(nullptr), nullptr);
    EXPECT_EQ(GetMoviesError(), invalidMovie);

    Picture fake{};
    PicPtr master = &fake;
    const std::size_t blocks = zyx_heap::LiveBlockCount();
    EXPECT_EQ(GetDIBFromPICT(&master), nullptr);
    EXPECT_EQ(GetMoviesError(), paramErr);
    EXPECT_EQ(GetDIBFromPICT(nullptr), nullptr);
    EXPECT_EQ(GetMoviesError(), paramErr);
    KillPicture(&master);
    EXPECT_EQ(GetMoviesError(), paramErr);
    PicHandle picture = GetMoviePict(movie.get(), 0);
    ASSERT_NE(picture, nullptr);
    KillPicture(picture);
    EXPECT_EQ(GetMoviesError(), noErr);
    EXPECT_EQ(GetDIBFromPICT(picture), nullptr) << "a killed picture is gone";
    EXPECT_EQ(GetMoviesError(), paramErr);
    KillPicture(picture);
    EXPECT_EQ(GetMoviesError(), paramErr);
    if (zyx_heap::kCounted) {
        EXPECT_EQ(zyx_heap::LiveBlockCount(), blocks);
    }
}

TEST_F(MoviePictures, AMovieWithoutPicturesGivesAnEmptyPictureWithNoBitmap) {
    OwnedMovie movie(engine_test::MakeMovie());
    PicHandle picture = GetMoviePict(movie.get(), 0);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ((*picture)->picFrame.right - (*picture)->picFrame.left, 0);
    EXPECT_EQ(GetDIBFromPICT(picture), nullptr);
    KillPicture(picture);
}

TEST_F(MoviePictures, TheBitmapIsAPackedBottomUpDibInOneFixedBlock) {
    OwnedMovie movie(frames_test::MakeFramesMovie(1));
    PicHandle picture = GetMoviePict(movie.get(), 0);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ((*picture)->picSize, static_cast<int16_t>(24 + 8 * 6 * 4));
    void* dib = GetDIBFromPICT(picture);
    KillPicture(picture);
    ASSERT_NE(dib, nullptr);
    if (zyx_heap::kCounted) {
        EXPECT_TRUE(zyx_heap::IsLiveBlock(dib));
    }
    EXPECT_EQ(GlobalLock(dib), dib) << "a fixed block is its own handle";
    GlobalUnlock(dib);
    EXPECT_EQ(GlobalSize(dib), 40u + 8 * 6 * 4);
    const auto image = frames_test::ReadDib(dib);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->headerSize, 40u);
    EXPECT_EQ(image->width, 8);
    EXPECT_EQ(image->height, 6);
    EXPECT_EQ(image->planes, 1);
    EXPECT_EQ(image->bitCount, 32);
    EXPECT_EQ(image->compression, 0u);
    EXPECT_EQ(image->sizeImage, 8u * 6 * 4);
    EXPECT_EQ(image->colorsUsed, 0u);
    // The first row in the block is the bottom one.
    EXPECT_EQ(image->rows[0] | image->rows[1] << 8 | image->rows[2] << 16,
              static_cast<int>(FrameColours(0).bottomLeft));
    EXPECT_EQ(GlobalFree(dib), nullptr);
}

TEST_F(MoviePictures, ABoxTooLargeToHoldGivesNoPicture) {
    OwnedMovie movie(frames_test::MakeFramesMovie(1));
    const Rect box = {-32768, -32768, 32767, 32767};
    SetMovieBox(movie.get(), &box);
    EXPECT_EQ(GetMoviePict(movie.get(), 0), nullptr);
    EXPECT_EQ(GetMoviesError(), memFullErr);
}

TEST_F(MoviePictures, AFailedAllocationGivesNoBitmap) {
    OwnedMovie movie(frames_test::MakeFramesMovie(1));
    PicHandle picture = GetMoviePict(movie.get(), 0);
    ASSERT_NE(picture, nullptr);
    const std::size_t blocks = zyx_heap::LiveBlockCount();
    zyx_heap::FailNextAllocations(1);
    EXPECT_EQ(GetDIBFromPICT(picture), nullptr);
    EXPECT_EQ(GetMoviesError(), memFullErr);
    EXPECT_EQ(zyx_heap::LiveBlockCount(), blocks);
    KillPicture(picture);
}

TEST_F(MoviePictures, ARequestedFailureGivesNoPicture) {
    OwnedMovie movie(frames_test::MakeFramesMovie(1));
    engine_control::FailNextCall("GetMoviePict", memFullErr);
    EXPECT_EQ(GetMoviePict(movie.get(), 0), nullptr);
    EXPECT_EQ(GetMoviesError(), memFullErr);
    engine_control::Reset();
}

}  // namespace
