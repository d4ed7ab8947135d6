// zyxhost's picture and graphics-world forms with the real plugin, on a movie file of
// uncompressed frames of known colours that the test makes with the engine's creation routines
// and saves: every pixel of the BMP files written is checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bmp_reading.h"
#include "engine/colour_frames.h"
#include "platform/engine/base/movie_toolbox.h"
#include "tests/temporary_folder.h"
#include "zyxhost_runner.h"

namespace studio {
namespace {

using frames_test::FrameColours;
using frames_test::Quarters;
using studio_test::Lines;
using studio_test::RunZyxhost;
using studio_test::ToolRun;

constexpr uint32_t kWhite = 0xFFFFFF;

class ZyxhostPictures : public testing::Test {
  protected:
    void SetUp() override {
        movie_ = folder_ + "/frames.mov";
        SaveFramesMovie();
    }
    // Three 8x6 frames of 100 in scale 600, the poster at the third, saved so that the file
    // holds the frames uncompressed.
    void SaveFramesMovie() {
        Movie movie = frames_test::MakeFramesMovie(3);
        SetMoviePosterTime(movie, 200);
        FSSpec spec{};
        const OSErr found = UTF8PathNameToFSSpec(movie_.c_str(), &spec, 0);
        ASSERT_TRUE(found == noErr || found == fnfErr) << found;
        int16_t file = 0;
        ASSERT_EQ(CreateMovieFile(&spec, 0x54564F44, smSystemScript,
                                  createMovieFileDeleteCurFile | createMovieFileDontCreateMovie,
                                  &file, nullptr),
                  noErr);
        int16_t resourceID = movieInDataForkResID;
        EXPECT_EQ(AddMovieResource(movie, file, &resourceID, nullptr), noErr);
        EXPECT_EQ(CloseMovieFile(file), noErr);
        DisposeMovie(movie);
    }

    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

    // The BMP file shows the frame's quarters in `box`, and elsewhere white or what the file
    // `underneath` shows.
    void ExpectImage(const std::string& name, int width, int height, const Quarters& colours,
                     const Rect& box, const std::string& underneath = "") const {
        SCOPED_TRACE(name);
        const auto image = studio_test::ReadBmp(Path(name));
        ASSERT_TRUE(image.has_value());
        std::optional<studio_test::BmpImage> before;
        if (!underneath.empty()) {
            before = studio_test::ReadBmp(Path(underneath));
        }
        ASSERT_TRUE(underneath.empty() || before.has_value());
        ASSERT_EQ(image->width, width);
        ASSERT_EQ(image->height, height);
        const int boxWidth = box.right - box.left;
        const int boxHeight = box.bottom - box.top;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const bool inside =
                    x >= box.left && x < box.right && y >= box.top && y < box.bottom;
                const uint32_t outside = before ? before->PixelAt(x, y) & 0xFFFFFF : kWhite;
                const uint32_t expected =
                    inside ? colours.At(x - box.left, y - box.top, boxWidth, boxHeight) : outside;
                ASSERT_EQ(image->PixelAt(x, y) & 0xFFFFFF, expected) << x << "," << y;
            }
        }
    }

    const zyx_test::TemporaryFolder scratch_{"zyxhost-pictures"};
    const std::string folder_ = scratch_.Path().string();
    std::string movie_;
};

TEST_F(ZyxhostPictures, PicturesAndGraphicsWorldsHoldTheFrames) {
    const std::vector<std::string> statements = {
        "MoviePictureFramesZYX(150)",
        "PosterPictureZYX",
        "g = gworld(20, 16)",
        "DrawMovieGWorldIntoRectZYX(g, 2, 4, 16, 12)",
        "h = gworld(8, 6)",
        "ShowMovieGWorldZYX(h)",
        "PlayZYX",
        "wait(250)",
        "GWorldHandleZYX = h",
        "MoviePictureZYX(5)",
    };
    std::vector<std::string> arguments = {"--pictures", folder_, movie_};
    arguments.insert(arguments.end(), statements.begin(), statements.end());
    arguments.push_back("DrawMovieGWorldZYX(g)");
    const ToolRun run = RunZyxhost(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> expected = {
        "MoviePictureFramesZYX(150) = picture 8x6 " + Path("001-picture.bmp"),
        "PosterPictureZYX = picture 8x6 " + Path("002-picture.bmp"),
        "g = gworld(20, 16) ; gworld 20x16 " + Path("003-g.bmp"),
        "DrawMovieGWorldIntoRectZYX(g, 2, 4, 16, 12) = 0 ; gworld 20x16 " + Path("004-g.bmp"),
        "h = gworld(8, 6) ; gworld 8x6 " + Path("005-h.bmp"),
        "ShowMovieGWorldZYX(h) = 0 ; gworld 8x6 " + Path("006-h.bmp"),
        "PlayZYX",
        "wait(250)",
        "GWorldHandleZYX = h ; gworld 8x6 " + Path("009-h.bmp"),
        "MoviePictureZYX(5) = nil",
        "DrawMovieGWorldZYX(g) = 0 ; gworld 20x16 " + Path("011-g.bmp"),
    };
    EXPECT_EQ(Lines(run.out), expected);
    const Quarters blank = {kWhite, kWhite, kWhite, kWhite};
    ExpectImage("001-picture.bmp", 8, 6, FrameColours(1), {0, 0, 6, 8});
    ExpectImage("002-picture.bmp", 8, 6, FrameColours(2), {0, 0, 6, 8});
    ExpectImage("003-g.bmp", 20, 16, blank, {0, 0, 16, 20});
    ExpectImage("004-g.bmp", 20, 16, FrameColours(0), {4, 2, 16, 18});
    ExpectImage("006-h.bmp", 8, 6, FrameColours(0), {0, 0, 6, 8});
    // The wait's service drew the frame of time 150 into h, where the movie stays; g gets the
    // same frame in the movie's own box, over what was there.
    ExpectImage("009-h.bmp", 8, 6, FrameColours(1), {0, 0, 6, 8});
    ExpectImage("011-g.bmp", 20, 16, FrameColours(1), {0, 0, 6, 8}, "004-g.bmp");
}

}  // namespace
}  // namespace studio
