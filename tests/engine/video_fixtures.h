// Compressed and uncompressed test-pattern movies made with ffmpeg into the shared fixture cache,
// ffmpeg's own decode of their frames as the reference, and the PSNR of a picture against it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/engine/base/engine_control.h"
#include "platform/engine/quickdraw/gworlds.h"
#include "tests/engine/movie_reading_fixtures.h"

namespace video_test {

// One movie: the ffmpeg arguments that make it (its input included), its frame size and rate,
// whether its decode order differs from its display order, and the options ffmpeg's reference
// decode needs beyond the defaults.
struct VideoFixture {
    const char* name;
    const char* arguments;
    const char* extension;
    int width;
    int height;
    int framesPerSecond;
    bool reordered = false;
    const char* referenceOptions = "";
};

// Small, a few seconds at most; B-frames where the format has them. The first and the first
// Motion JPEG one have their movie resource first, so that a copy cut short still opens.
inline const std::vector<VideoFixture>& VideoFixtures() {
    static const std::vector<VideoFixture> fixtures = {
        {"h264_b_frames_mov",
         "-f lavfi -i testsrc2=size=160x120:rate=10 -t 3 -c:v libx264 -bf 2 -g 10 -pix_fmt yuv420p "
         "-movflags +faststart",
         ".mov", 160, 120, 10, true},
        {"h264_b_pyramid_mp4",
         "-f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -c:v libx264 -bf 3 -b_strategy 0 -g 25 "
         "-pix_fmt yuv420p",
         ".mp4", 320, 240, 25, true},
        // Large enough to be converted in bands on several threads; tagged BT.709, which the
        // engine takes for an untagged frame this size and swscale's default would not.
        {"h264_720p_mov",
         "-f lavfi -i testsrc2=size=1280x720:rate=5 -t 2 -c:v libx264 -bf 2 -g 10 -pix_fmt yuv420p "
         "-colorspace bt709 -color_primaries bt709 -color_trc bt709",
         ".mov", 1280, 720, 5, true},
        {"h264_bt709_colr_mov",
         "-f lavfi -i smptebars=size=176x144:rate=12 -t 1 -c:v libx264 -bf 2 -g 6 -pix_fmt yuv420p "
         "-colorspace bt709 -color_primaries bt709 -color_trc bt709",
         ".mov", 176, 144, 12, true},
        {"h264_full_range_nclx_mp4",
         "-f lavfi -i testsrc2=size=160x120:rate=10 -t 1 -c:v libx264 -bf 2 -g 5 -pix_fmt yuvj420p "
         "-color_range pc -colorspace bt709 -color_primaries bt709 -color_trc bt709",
         ".mp4", 160, 120, 10, true},
        {"hevc_b_frames_mov",
         "-f lavfi -i testsrc2=size=160x120:rate=10 -t 1 -c:v libx265 -tag:v hvc1 "
         "-x265-params log-level=error:bframes=2:keyint=5 -pix_fmt yuv420p",
         ".mov", 160, 120, 10, true},
        {"prores_mov", "-f lavfi -i testsrc2=size=96x64:rate=10 -t 1 -c:v prores_ks -profile:v 2",
         ".mov", 96, 64, 10},
        {"mpeg4_b_frames_mov",
         "-f lavfi -i testsrc2=size=176x144:rate=15 -t 2 -c:v mpeg4 -bf 2 -g 12 -q:v 2", ".mov",
         176, 144, 15, true},
        {"mpeg4_mp4", "-f lavfi -i testsrc2=size=160x120:rate=10 -t 1 -c:v mpeg4 -g 5 -q:v 2",
         ".mp4", 160, 120, 10},
        {"mjpeg_mov",
         "-f lavfi -i smptebars=size=160x120:rate=12 -t 1 -c:v mjpeg -q:v 2 -movflags +faststart",
         ".mov", 160, 120, 12},
        {"mjpeg_mp4", "-f lavfi -i testsrc2=size=160x120:rate=10 -t 1 -c:v mjpeg -q:v 2", ".mp4",
         160, 120, 10},
        // The decoder says BT.601, as JPEG does; the file's colr says BT.709, and wins.
        {"mjpeg_bt709_colr_mov",
         "-f lavfi -i smptebars=size=160x120:rate=10 -t 1 -c:v mjpeg -q:v 2 -colorspace bt709 "
         "-color_primaries bt709 -color_trc bt709",
         ".mov", 160, 120, 10, false, "-vf scale=in_color_matrix=bt709:in_range=full"},
        {"uyvy_2vuy_mov",
         "-f lavfi -i testsrc2=size=160x120:rate=10 -t 1 -c:v rawvideo -pix_fmt uyvy422", ".mov",
         160, 120, 10},
        {"yuyv_yuvs_mov",
         "-f lavfi -i testsrc2=size=160x120:rate=10 -t 1 -c:v rawvideo -pix_fmt yuyv422", ".mov",
         160, 120, 10},
        {"v210_mov", "-f lavfi -i testsrc2=size=96x64:rate=10 -t 1 -c:v v210", ".mov", 96, 64, 10},
        {"rgb24_raw_mov",
         "-f lavfi -i testsrc2=size=160x120:rate=10 -t 1 -c:v rawvideo -pix_fmt rgb24", ".mov", 160,
         120, 10},
        {"rgb555_raw_mov",
         "-f lavfi -i testsrc2=size=160x120:rate=10 -t 1 -c:v rawvideo -pix_fmt rgb555be", ".mov",
         160, 120, 10},
        {"png_mov", "-f lavfi -i testsrc2=size=160x120:rate=5 -t 1 -c:v png", ".mov", 160, 120, 5},
        {"qtrle_mov", "-f lavfi -i testsrc2=size=160x120:rate=5 -t 1 -c:v qtrle", ".mov", 160, 120,
         5},
        // Half transparent: drawing makes every pixel opaque, whichever way it converts.
        {"png_half_alpha_mov",
         "-f lavfi -i testsrc2=size=160x120:rate=5 -t 1 -vf format=rgba,colorchannelmixer=aa=0.5 "
         "-c:v png -pix_fmt rgba",
         ".mov", 160, 120, 5},
        // Full-range 4:4:4, and an odd size: swscale sets itself up for these otherwise than it
        // was asked, so a context kept from one frame to the next must still convert as the first.
        {"mjpeg_yuvj444p_odd_size_mov",
         "-f lavfi -i testsrc2=size=160x120:rate=10 -t 2 -vf scale=163:121 -c:v mjpeg "
         "-pix_fmt yuvj444p -q:v 2",
         ".mov", 163, 121, 10},
        {"h264_full_range_444_mov",
         "-f lavfi -i testsrc2=size=160x120:rate=10 -t 2 -c:v libx264 -bf 2 -g 10 "
         "-pix_fmt yuvj444p -color_range pc",
         ".mov", 160, 120, 10, true},
    };
    return fixtures;
}

inline const VideoFixture& FixtureNamed(const std::string& name) {
    for (const VideoFixture& fixture : VideoFixtures()) {
        if (name == fixture.name) {
            return fixture;
        }
    }
    throw std::runtime_error("no fixture " + name);
}

// The options of ffmpeg's decode of the fixture scaled to that size, as the engine scales it.
inline std::string ScaledReferenceOptions(const VideoFixture& fixture, int width, int height) {
    const std::string scale =
        "-vf scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=bicubic";
    const std::string own = fixture.referenceOptions;
    const std::string ownScale = "-vf scale=";
    // A fixture's own scale options (its colours) join the size.
    return own.rfind(ownScale, 0) == 0 ? scale + ":" + own.substr(ownScale.size())
                                       : scale + " " + own;
}

inline std::filesystem::path FixtureFile(const VideoFixture& fixture) {
    return movie_reading_test::FfmpegFixture(std::string("video-") + fixture.name,
                                             fixture.arguments, fixture.extension);
}

// ffmpeg's decode of every frame, in display order, as R, G, B bytes; rows top first.
struct ReferenceFrames {
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> frames;
};

// Where ffmpeg's decode of a movie at that size and with those options is kept: beside the movie,
// so that the Windows run reads the frames the Linux run decoded.
inline std::filesystem::path ReferenceFile(const std::filesystem::path& file, int width, int height,
                                           const std::string& options) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::ostringstream key;
    key << std::hex << std::hash<std::string>{}(size + " " + options);
    return file.parent_path() /
           (file.stem().string() + "-rgb24-" + size + "-" + key.str() + ".rgb");
}

// Decodes into a file of this process first: tests running at the same time may decode the same
// movie, and the last one moved into place wins.
inline void MakeReferenceFile(const std::filesystem::path& file, const std::string& options,
                              const std::filesystem::path& reference) {
    std::filesystem::path partial = reference;
    partial += "." + std::to_string(getpid());
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + file.string() + "' " + options +
        " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 '" + partial.string() + "' 2>&1";
    int status = 0;
    const std::string output = movie_reading_test::RunCommand(command, &status);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    std::error_code ignored;
    std::filesystem::rename(partial, reference, ignored);
}

inline ReferenceFrames DecodeWithFfmpeg(const std::filesystem::path& file, int width, int height,
                                        const std::string& options = "") {
    ReferenceFrames reference;
    reference.width = width;
    reference.height = height;
    const std::filesystem::path stored = ReferenceFile(file, width, height, options);
    if (!std::filesystem::exists(stored)) {
        if (movie_reading_test::MadeElsewhere(stored)) {
            return reference;
        }
        MakeReferenceFile(file, options, stored);
    }
    const std::vector<uint8_t> bytes = movie_reading_test::ReadFile(stored);
    const std::size_t frameSize = static_cast<std::size_t>(width) * height * 3;
    EXPECT_EQ(bytes.size() % frameSize, 0u) << stored.string() << " holds part of a frame";
    for (std::size_t at = 0; at + frameSize <= bytes.size(); at += frameSize) {
        reference.frames.emplace_back(bytes.begin() + at, bytes.begin() + at + frameSize);
    }
    return reference;
}

// The PSNR over R, G and B of an image of 0xRRGGBB pixels, rows top first, against a reference
// frame of the same size; infinite when they are the same.
inline double Psnr(const std::vector<uint8_t>& reference, const std::vector<uint32_t>& image) {
    if (reference.size() != image.size() * 3 || image.empty()) {
        ADD_FAILURE() << "sizes differ: " << reference.size() / 3 << " and " << image.size();
        return 0;
    }
    double squares = 0;
    for (std::size_t pixel = 0; pixel < image.size(); ++pixel) {
        for (int channel = 0; channel < 3; ++channel) {
            const int got = static_cast<int>(image[pixel] >> (16 - 8 * channel) & 0xFF);
            const double difference = got - reference[pixel * 3 + channel];
            squares += difference * difference;
        }
    }
    const double meanSquare = squares / (static_cast<double>(image.size()) * 3);
    return meanSquare == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / meanSquare);
}

// The lowest PSNR a decoded picture may have against ffmpeg's decode of the same frame.
constexpr double kMatchingPsnr = 40;

// The decoded-frame caches' bounds while it lives, the defaults again afterwards; 0 keeps none,
// so that each picture is decoded as if it were the first of its group.
class FrameCacheBounds {
  public:
    FrameCacheBounds(uint64_t perMediaBytes, uint64_t allMediaBytes) {
        engine_control::SetFrameCacheBounds(perMediaBytes, allMediaBytes);
    }
    ~FrameCacheBounds() { engine_control::UseDefaultFrameCacheBounds(); }
    FrameCacheBounds(const FrameCacheBounds&) = delete;
    FrameCacheBounds& operator=(const FrameCacheBounds&) = delete;
};

// What a live graphics world shows, as 0xRRGGBB pixels, rows top first.
inline std::vector<uint32_t> WorldPixels(GWorldPtr world) {
    const engine::GWorldHolder& pixels = *engine::FindLiveGWorld(world);
    std::vector<uint32_t> shown;
    for (int y = 0; y < pixels.Height(); ++y) {
        for (int x = 0; x < pixels.Width(); ++x) {
            shown.push_back(pixels.PixelAt(x, y) & 0xFFFFFF);
        }
    }
    return shown;
}

}  // namespace video_test
