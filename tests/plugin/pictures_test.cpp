// Movie frames as host pictures through the plugin: the pixels are those of the frame at the
// time asked for, the graphics world is put back, the QuickDraw picture is disposed of and the
// DIB belongs to the host picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "engine/colour_frames.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/video/pictures.h"
#include "studio/bmp_reading.h"
#include "studio/test_process.h"
#include "tests/heap_counts.h"
#include "tests/plugin/movie_fixture.h"
#include "tests/temporary_folder.h"

namespace zyx_test {
namespace {

using frames_test::FrameColours;
using studio::Value;

// Three frames of 100 in scale 600, 8x6, with the poster at the third.
class MoviePictures : public MovieObjectTest {
  protected:
    void SetUp() override {
        Movie movie = frames_test::MakeFramesMovie(3);
        SetMoviePosterTime(movie, 200);
        movie_ = movie;
    }
    void Load(studio::HostOptions options) {
        host_ = LoadedHost(std::move(options));
        self_ = host_->NewMovieObject(movie_);
    }
    void Load() { Load(OptionsFor(2013.03)); }

    // Calls a picture method and gives the picture's pixels, or none for nil. The picture is
    // released; the call and the release leave every count as they found it.
    std::optional<studio_test::BmpImage> PictureOf(const char* name,
                                                   const std::vector<studio::Argument>& arguments) {
        const studio::Ledger ledger = host_->ledger();
        const std::size_t blocks = zyx_heap::LiveBlockCount();
        const std::size_t pictures = engine::LivePictureCount();
        const Value result = host_->Call(Method(name, arguments.size()), self_, arguments);
        EXPECT_EQ(engine::LivePictureCount(), pictures) << "the QuickDraw picture is disposed of";
        std::optional<studio_test::BmpImage> image;
        if (result.object != nullptr) {
            if (zyx_heap::kCounted) {
                EXPECT_EQ(zyx_heap::LiveBlockCount(), blocks + 1) << "the picture holds the DIB";
            }
            const zyx_test::TemporaryFolder folder("plugin-picture");
            const std::string path = folder.File("picture.bmp");
            EXPECT_TRUE(host_->WritePictureBMP(result.object, path));
            image = studio_test::ReadBmp(path);
            EXPECT_TRUE(image.has_value());
            host_->Release(result.object);
        }
        if (zyx_heap::kCounted) {
            EXPECT_EQ(zyx_heap::LiveBlockCount(), blocks) << "the DIB dies with the picture";
        }
        EXPECT_EQ(host_->ledger(), ledger) << name;
        return image;
    }
};

void ExpectFrame(const std::optional<studio_test::BmpImage>& image, int frame) {
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 8);
    ASSERT_EQ(image->height, 6);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(image->PixelAt(x, y) & 0xFFFFFF, FrameColours(frame).At(x, y, 8, 6))
                << x << "," << y;
        }
    }
}

TEST_F(MoviePictures, ShowTheFrameAtTheTimeAskedFor) {
    Load();
    struct Case {
        const char* method;
        double position;
        int frame;
    };
    const Case cases[] = {
        {"MoviePictureZYX", 0.0, 0},         {"MoviePictureZYX", 0.2, 1},  // time 120
        {"MoviePictureZYX", 0.49, 2},        {"MoviePictureFramesZYX", 0.0, 0},
        {"MoviePictureFramesZYX", 199.9, 1}, {"MoviePictureFramesZYX", -0.9, 0},
        {"MoviePictureFramesZYX", 300.0, 2},  // the end shows the last frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.position));
        ExpectFrame(PictureOf(c.method, {Value::Double(c.position)}), c.frame);
    }
    ExpectFrame(PictureOf("PosterPictureZYX", {}), 2);
}

TEST_F(MoviePictures, TimesOutsideTheMovieGiveNil) {
    Load();
    for (double position : {-1.5, 301.0, 1e12}) {
        SCOPED_TRACE(position);
        EXPECT_FALSE(PictureOf("MoviePictureFramesZYX", {Value::Double(position)}));
    }
    EXPECT_FALSE(PictureOf("MoviePictureZYX", {Value::Double(0.51)}));
}

TEST_F(MoviePictures, TheGraphicsWorldIsPutBackInTheFixedOrder) {
    Load();
    const Rect bounds = {0, 0, 4, 4};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    for (CGrafPtr current : {static_cast<CGrafPtr>(nullptr), world}) {
        SetGWorld(current, nullptr);
        CGrafPtr portBefore = nullptr;
        GDHandle deviceBefore = nullptr;
        GetGWorld(&portBefore, &deviceBefore);
        ASSERT_EQ(portBefore, current);
        engine_control::StartTrace();
        ExpectFrame(PictureOf("MoviePictureFramesZYX", {Value::Double(100)}), 1);
        std::vector<std::string> order;
        for (const auto& entry : engine_control::Trace()) {
            if (entry.routine != "GetMoviesError") {
                order.push_back(entry.routine);
            }
        }
        engine_control::StopTrace();
        EXPECT_EQ(order, (std::vector<std::string>{"GetMoviePict", "GetGWorld", "GetDIBFromPICT",
                                                   "KillPicture", "SetGWorld"}));
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        GetGWorld(&port, &device);
        EXPECT_EQ(port, current);
        EXPECT_EQ(device, deviceBefore);
    }
    SetGWorld(nullptr, nullptr);
    DisposeGWorld(world);
}

TEST_F(MoviePictures, AHostWithoutPicturesFromDIBsGetsNilAndNoBlockLeaks) {
    studio::HostOptions options = OptionsFor(2013.03);
    options.without = {"REALBuildPictureFromDIB"};
    Load(options);
    const std::size_t badFrees = zyx_heap::BadFreeCount();
    EXPECT_FALSE(PictureOf("MoviePictureZYX", {Value::Double(0.0)}));
    EXPECT_FALSE(PictureOf("PosterPictureZYX", {}));
    if (zyx_heap::kCounted) {
        EXPECT_EQ(zyx_heap::BadFreeCount(), badFrees);
    }
}

TEST_F(MoviePictures, AFailedConversionGivesNilAndStillDisposesOfThePicture) {
    Load();
    zyx_heap::FailNextAllocations(1);
    EXPECT_FALSE(PictureOf("PosterPictureZYX", {}));
    zyx_heap::FailNextAllocations(0);
}

TEST_F(MoviePictures, AFailedPictureGivesNil) {
    Load();
    engine_control::FailNextCall("GetMoviePosterPict", memFullErr);
    EXPECT_FALSE(PictureOf("PosterPictureZYX", {}));
    engine_control::Reset();
}

}  // namespace
}  // namespace zyx_test
