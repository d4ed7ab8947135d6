// What the sample movie shows and plays, as bytes ready for AddMediaSample: a test pattern of
// colour bars over a band where a box slides and the frame number is drawn in blocks, and a sine
// tone with a higher beep at the start of every second.
#pragma once

#include <cstdint>
#include <vector>

namespace sample_movie {

// The movie's fixed shape. Times are in the movie's scale unless named otherwise.
struct SampleLayout {
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;
    static constexpr int kFramesPerSecond = 10;
    static constexpr int kSeconds = 4;
    static constexpr int kFrameCount = kFramesPerSecond * kSeconds;
    static constexpr int32_t kTimeScale = 600;
    static constexpr int32_t kFrameDuration = kTimeScale / kFramesPerSecond;
    static constexpr int32_t kDuration = kFrameDuration * kFrameCount;
    static constexpr int32_t kPosterTime = 2 * kTimeScale;
    static constexpr int32_t kSoundRate = 22050;
    // 01:00:00:00 as a frame count, at the movie's frame rate.
    static constexpr int32_t kStartFrameNumber = 60 * 60 * kFramesPerSecond;
};

// The bars across the top of every frame, left to right, 0xRRGGBB.
inline constexpr uint32_t kBarColours[] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                           0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
inline constexpr int kBarCount = sizeof kBarColours / sizeof kBarColours[0];
inline constexpr int kBarsHeight = 80;  // rows 0..79; the band below holds what moves

inline constexpr uint32_t kBandColour = 0x202020;
inline constexpr uint32_t kBoxColour = 0xFF8000;
inline constexpr uint32_t kDigitColour = 0xFFFFFF;
inline constexpr int kBoxSide = 20;
inline constexpr int kBoxTop = 90;

// The left edge of the sliding box in frame `frame`: from 0 in the first frame to 100 in the last.
[[nodiscard]] int BoxLeft(int frame);

// Frame `frame` as 24-bit 'raw ' pixels: rows top to bottom, R, G, B.
[[nodiscard]] std::vector<char> TestPatternFrame(int frame);

// `count` 16-bit big-endian ('twos') mono samples of the tone from sample number `first`.
[[nodiscard]] std::vector<char> ToneSamples(int first, int count);

}  // namespace sample_movie
