// Movies of uncompressed frames of known colours, made with the engine's creation routines. Each
// frame is split into four quarters of their own colour, so that a drawing shows which frame it
// is and which way up.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/engine/base/movie_toolbox.h"

namespace frames_test {

// The colours of a frame's quarters, 0xRRGGBB.
struct Quarters {
    uint32_t topLeft;
    uint32_t topRight;
    uint32_t bottomLeft;
    uint32_t bottomRight;

    uint32_t At(int x, int y, int width, int height) const {
        const bool left = x < width / 2;
        if (y < height / 2) {
            return left ? topLeft : topRight;
        }
        return left ? bottomLeft : bottomRight;
    }
};

// Frames that differ in every quarter.
inline Quarters FrameColours(int frame) {
    const uint32_t base = static_cast<uint32_t>(frame) * 0x101010u;
    return {0x800000u | base, 0x008000u | base, 0x000080u | base, 0x808000u | base};
}

struct FrameFormat {
    int width = 8;
    int height = 6;
    int depth = 24;      // 24: R, G, B; 32: A, R, G, B
    int rowPadding = 0;  // bytes after each row
    OSType format = engine::FourCC("raw ");
};

inline std::vector<char> FrameBytes(const Quarters& colours, const FrameFormat& format) {
    const int bytesPerPixel = format.depth / 8;
    const int rowBytes = format.width * bytesPerPixel + format.rowPadding;
    std::vector<char> bytes(static_cast<std::size_t>(rowBytes) * format.height, 0);
    for (int y = 0; y < format.height; ++y) {
        for (int x = 0; x < format.width; ++x) {
            const uint32_t rgb = colours.At(x, y, format.width, format.height);
            char* pixel = bytes.data() + y * rowBytes + x * bytesPerPixel;
            if (bytesPerPixel == 4) {
                *pixel++ = 0x7F;  // alpha, which drawing does not blend
            }
            pixel[0] = static_cast<char>(rgb >> 16);
            pixel[1] = static_cast<char>(rgb >> 8);
            pixel[2] = static_cast<char>(rgb);
        }
    }
    return bytes;
}

// Adds a video track of `frames.size()` samples of `frameDuration` each (media scale = movie
// scale), inserted whole at time 0, shown at `trackWidth` x `trackHeight`.
inline Track AddFramesTrack(Movie movie, const std::vector<Quarters>& frames,
                            TimeValue frameDuration, const FrameFormat& format = {},
                            int trackWidth = 0, int trackHeight = 0) {
    Track track = NewMovieTrack(movie, (trackWidth != 0 ? trackWidth : format.width) << 16,
                                (trackHeight != 0 ? trackHeight : format.height) << 16, 0);
    Media media = NewTrackMedia(track, VideoMediaType, GetMovieTimeScale(movie), nullptr, 0);
    EXPECT_EQ(BeginMediaEdits(media), noErr);
    Handle description = NewHandleClear(sizeof(ImageDescription));
    auto* image = reinterpret_cast<ImageDescription*>(*description);
    image->idSize = sizeof(ImageDescription);
    image->cType = format.format;
    image->width = static_cast<int16_t>(format.width);
    image->height = static_cast<int16_t>(format.height);
    image->depth = static_cast<int16_t>(format.depth);
    for (const Quarters& colours : frames) {
        const std::vector<char> bytes = FrameBytes(colours, format);
        Handle data = nullptr;
        EXPECT_EQ(PtrToHand(bytes.data(), &data, static_cast<int32_t>(bytes.size())), noErr);
        EXPECT_EQ(
            AddMediaSample(media, data, 0, static_cast<uint32_t>(bytes.size()), frameDuration,
                           reinterpret_cast<SampleDescriptionHandle>(description), 1, 0, nullptr),
            noErr);
        DisposeHandle(data);
    }
    EXPECT_EQ(EndMediaEdits(media), noErr);
    const auto duration = static_cast<TimeValue>(frames.size()) * frameDuration;
    EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, duration, 0x10000), noErr);
    DisposeHandle(description);
    return track;
}

// A movie in scale 600 with one track of `count` frames of 100 each.
inline Movie MakeFramesMovie(int count, const FrameFormat& format = {}) {
    Movie movie = NewMovie(newMovieActive);
    SetMovieTimeScale(movie, 600);
    std::vector<Quarters> frames;
    for (int frame = 0; frame < count; ++frame) {
        frames.push_back(FrameColours(frame));
    }
    AddFramesTrack(movie, frames, 100, format);
    return movie;
}

}  // namespace frames_test
