// Host pictures of compressed movies through the plugin: MoviePictureZYX on movie files ffmpeg
// made shows the frame ffmpeg decodes for that time, pictures at increasing times decode only
// the samples between them, and a damaged sample gives a picture with nothing drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/movie_file_fixtures.h"
#include "engine/video_fixtures.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/video/pictures.h"
#include "studio/bmp_reading.h"
#include "tests/heap_counts.h"
#include "tests/plugin/movie_fixture.h"
#include "tests/temporary_folder.h"

#if ZYX_WITH_LIBAV

namespace zyx_test {
namespace {

using studio::Value;
using video_test::FixtureNamed;
using video_test::VideoFixture;

// The middle of display frame `frame`, in seconds.
double FrameSeconds(const VideoFixture& fixture, int frame) {
    return (frame + 0.5) / fixture.framesPerSecond;
}

class CompressedMoviePictures : public MovieObjectTest {
  protected:
    void OpenFile(const std::filesystem::path& file) {
        engine_test::OwnedMovie movie = movie_files_test::OpenMovie(file);
        ASSERT_NE(movie, nullptr);
        Open(movie.release());
    }

    // MoviePictureZYX at that position, as 0xRRGGBB pixels rows top first; none for nil. The
    // call and the picture's release leave every count as they found it.
    std::optional<studio_test::BmpImage> PictureAt(double seconds) {
        const studio::Ledger ledger = host_->ledger();
        const std::size_t blocks = zyx_heap::LiveBlockCount();
        const std::size_t pictures = engine::LivePictureCount();
        const Value result =
            host_->Call(Method("MoviePictureZYX", 1), self_, {Value::Double(seconds)});
        EXPECT_EQ(engine::LivePictureCount(), pictures);
        std::optional<studio_test::BmpImage> image;
        if (result.object != nullptr) {
            const zyx_test::TemporaryFolder folder("compressed-picture");
            const std::string path = folder.File("picture.bmp");
            EXPECT_TRUE(host_->WritePictureBMP(result.object, path));
            image = studio_test::ReadBmp(path);
            host_->Release(result.object);
        }
        if (zyx_heap::kCounted) {
            EXPECT_EQ(zyx_heap::LiveBlockCount(), blocks) << "the DIB dies with the picture";
        }
        EXPECT_EQ(host_->ledger(), ledger) << studio::Describe(host_->ledger());
        return image;
    }

    static std::vector<uint32_t> Pixels(const studio_test::BmpImage& image) {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                pixels.push_back(image.PixelAt(x, y) & 0xFFFFFF);
            }
        }
        return pixels;
    }

    void ExpectMatches(const VideoFixture& fixture, const video_test::ReferenceFrames& reference,
                       int frame) {
        SCOPED_TRACE(frame);
        ASSERT_LT(static_cast<std::size_t>(frame), reference.frames.size());
        const std::optional<studio_test::BmpImage> image = PictureAt(FrameSeconds(fixture, frame));
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->width, fixture.width);
        ASSERT_EQ(image->height, fixture.height);
        EXPECT_GE(video_test::Psnr(reference.frames[frame], Pixels(*image)),
                  video_test::kMatchingPsnr);
    }
};

class CompressedMovieFormats : public CompressedMoviePictures,
                               public testing::WithParamInterface<const char*> {};

TEST_P(CompressedMovieFormats, ShowTheFrameFfmpegDecodesForThatTime) {
    const VideoFixture& fixture = FixtureNamed(GetParam());
    const std::filesystem::path file = video_test::FixtureFile(fixture);
    const video_test::ReferenceFrames reference =
        video_test::DecodeWithFfmpeg(file, fixture.width, fixture.height);
    const int count = static_cast<int>(reference.frames.size());
    ASSERT_GE(count, 5);
    OpenFile(file);
    for (int frame : {count - 2, 1, 2, count / 2}) {
        ExpectMatches(fixture, reference, frame);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CompressedMovieFormats,
                         testing::Values("h264_b_frames_mov", "h264_b_pyramid_mp4",
                                         "mpeg4_b_frames_mov", "mjpeg_mp4",
                                         "mjpeg_yuvj444p_odd_size_mov", "h264_full_range_444_mov"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// A key frame every 10 frames, B-frames between.
TEST_F(CompressedMoviePictures, PicturesAtIncreasingTimesDecodeOnlyTheFramesBetween) {
    const VideoFixture& fixture = FixtureNamed("h264_b_frames_mov");
    const std::filesystem::path file = video_test::FixtureFile(fixture);
    const video_test::ReferenceFrames reference =
        video_test::DecodeWithFfmpeg(file, fixture.width, fixture.height);
    OpenFile(file);
    engine_control::ResetDecodedSampleCount();
    ExpectMatches(fixture, reference, 12);
    const uint64_t fromKeyFrame = engine_control::DecodedSampleCount();
    EXPECT_GE(fromKeyFrame, 3u) << "12 is decoded from the key frame at 10";
    // B-frames hold back at most 2 frames.
    for (int frame : {13, 14, 16, 18}) {
        engine_control::ResetDecodedSampleCount();
        ExpectMatches(fixture, reference, frame);
        EXPECT_LE(engine_control::DecodedSampleCount(), 2u + 2u) << frame;
    }
    // Back: 12 was kept when it was decoded.
    engine_control::ResetDecodedSampleCount();
    ExpectMatches(fixture, reference, 12);
    EXPECT_EQ(engine_control::DecodedSampleCount(), 0u) << "12 again, from the frames kept";
}

TEST_F(CompressedMoviePictures, ADamagedSampleGivesAPictureWithNothingDrawn) {
    const VideoFixture& fixture = FixtureNamed("mjpeg_mp4");
    const std::filesystem::path original = video_test::FixtureFile(fixture);
    const video_test::ReferenceFrames reference =
        video_test::DecodeWithFfmpeg(original, fixture.width, fixture.height);
    // Motion JPEG: every sample stands alone, so only the damaged one is lost.
    constexpr int kDamaged = 4;
    std::vector<uint8_t> bytes = movie_reading_test::ReadFile(original);
    {
        engine_test::OwnedMovie movie = movie_files_test::OpenMovie(original);
        ASSERT_NE(movie, nullptr);
        const MovieRecord* record = engine::FindLiveMovie(movie.get());
        engine::MediaSample sample;
        ASSERT_EQ(engine::FindSample(*record->tracks.front()->media, kDamaged + 1, &sample), noErr);
        ASSERT_LE(sample.offset + sample.size, bytes.size());
        for (uint64_t at = sample.offset; at < sample.offset + sample.size; ++at) {
            bytes[at] ^= 0xFF;
        }
    }
    engine_test::TemporaryFolder folder;
    const std::filesystem::path damaged = folder.Path() / "damaged.mp4";
    movie_reading_test::WriteFile(damaged, bytes);
    OpenFile(damaged);
    const std::optional<studio_test::BmpImage> image = PictureAt(FrameSeconds(fixture, kDamaged));
    ASSERT_TRUE(image.has_value());
    const std::vector<uint32_t> pixels = Pixels(*image);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(),
                            [](uint32_t pixel) { return pixel == 0xFFFFFF; }));
    ExpectMatches(fixture, reference, kDamaged - 1);
    ExpectMatches(fixture, reference, kDamaged + 1);
}

}  // namespace
}  // namespace zyx_test

#endif  // ZYX_WITH_LIBAV
