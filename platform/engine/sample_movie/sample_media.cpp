#include "platform/engine/sample_movie/sample_media.h"

#include <cmath>
#include <cstddef>

namespace sample_movie {
namespace {

constexpr int kBytesPerPixel = 3;
constexpr int kRowBytes = SampleLayout::kWidth * kBytesPerPixel;

// Digits 0-9 in a 3x5 grid, one row a line, the top row in the high bits.
constexpr uint16_t kDigitRows[10] = {
    0b111'101'101'101'111, 0b010'110'010'010'111, 0b111'001'111'100'111, 0b111'001'111'001'111,
    0b101'101'111'001'001, 0b111'100'111'001'111, 0b111'100'111'101'111, 0b111'001'010'010'010,
    0b111'101'111'101'111, 0b111'101'111'001'111,
};
constexpr int kDigitBlock = 5;  // pixels per cell of the grid
constexpr int kDigitTop = 88;
constexpr int kDigitsLeft = 122;
constexpr int kDigitAdvance = 4 * kDigitBlock;

class Frame {
  public:
    Frame() : bytes_(static_cast<std::size_t>(kRowBytes) * SampleLayout::kHeight) {}

    void Fill(int left, int top, int width, int height, uint32_t rgb) {
        for (int y = top; y < top + height; ++y) {
            for (int x = left; x < left + width; ++x) {
                Put(x, y, rgb);
            }
        }
    }
    std::vector<char> Take() { return std::move(bytes_); }

  private:
    void Put(int x, int y, uint32_t rgb) {
        if (x < 0 || y < 0 || x >= SampleLayout::kWidth || y >= SampleLayout::kHeight) {
            return;
        }
        char* pixel = bytes_.data() + y * kRowBytes + x * kBytesPerPixel;
        pixel[0] = static_cast<char>(rgb >> 16);
        pixel[1] = static_cast<char>(rgb >> 8);
        pixel[2] = static_cast<char>(rgb);
    }

    std::vector<char> bytes_;
};

void DrawDigit(Frame& frame, int digit, int left) {
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 3; ++column) {
            const int bit = 14 - (row * 3 + column);
            if ((kDigitRows[digit] >> bit) & 1) {
                frame.Fill(left + column * kDigitBlock, kDigitTop + row * kDigitBlock, kDigitBlock,
                           kDigitBlock, kDigitColour);
            }
        }
    }
}

}  // namespace

int BoxLeft(int frame) {
    return frame * 100 / (SampleLayout::kFrameCount - 1);
}

std::vector<char> TestPatternFrame(int frame) {
    Frame pixels;
    const int barWidth = SampleLayout::kWidth / kBarCount;
    for (int bar = 0; bar < kBarCount; ++bar) {
        pixels.Fill(bar * barWidth, 0, barWidth, kBarsHeight, kBarColours[bar]);
    }
    pixels.Fill(0, kBarsHeight, SampleLayout::kWidth, SampleLayout::kHeight - kBarsHeight,
                kBandColour);
    pixels.Fill(BoxLeft(frame), kBoxTop, kBoxSide, kBoxSide, kBoxColour);
    DrawDigit(pixels, frame / 10 % 10, kDigitsLeft);
    DrawDigit(pixels, frame % 10, kDigitsLeft + kDigitAdvance);
    return pixels.Take();
}

std::vector<char> ToneSamples(int first, int count) {
    constexpr double kTwoPi = 6.283185307179586;
    constexpr double kToneHz = 440.0;
    constexpr double kBeepHz = 880.0;
    constexpr int kBeepLength = SampleLayout::kSoundRate / 10;
    std::vector<char> bytes(static_cast<std::size_t>(count) * 2);
    for (int index = 0; index < count; ++index) {
        const int number = first + index;
        const bool beeping = number % SampleLayout::kSoundRate < kBeepLength;
        const double seconds = static_cast<double>(number) / SampleLayout::kSoundRate;
        const double level = beeping ? 0.5 * std::sin(kTwoPi * kBeepHz * seconds)
                                     : 0.2 * std::sin(kTwoPi * kToneHz * seconds);
        const auto value = static_cast<int16_t>(std::lround(level * 32767.0));
        bytes[2 * index] = static_cast<char>(static_cast<uint16_t>(value) >> 8);
        bytes[2 * index + 1] = static_cast<char>(value & 0xFF);
    }
    return bytes;
}

}  // namespace sample_movie
