// Reading a packed DIB from GetDIBFromPICT back, for tests, from the bytes Windows documents.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/win32/win32.h"
#include "quicktime/quicktime.h"

namespace frames_test {

struct DibImage {
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;  // positive: rows bottom-up
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    uint32_t colorsUsed = 0;
    const uint8_t* rows = nullptr;

    // The pixel at (x, y) from the top left, as 0xRRGGBB.
    uint32_t PixelAt(int x, int y) const {
        const uint8_t* pixel = rows + (static_cast<std::size_t>(height - 1 - y) * width + x) * 4;
        return uint32_t{pixel[2]} << 16 | uint32_t{pixel[1]} << 8 | pixel[0];
    }

    // Every pixel as 0xRRGGBB, rows top first.
    std::vector<uint32_t> Pixels() const {
        std::vector<uint32_t> pixels;
        pixels.reserve(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                pixels.push_back(PixelAt(x, y));
            }
        }
        return pixels;
    }
};

// The header fields and pixel rows of a 32-bit packed DIB; none when the block is too small.
inline std::optional<DibImage> ReadDib(void* dib) {
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(dib));
    const std::size_t size = GlobalSize(dib);
    GlobalUnlock(dib);
    if (bytes == nullptr || size < 40) {
        return std::nullopt;
    }
    auto word = [&](std::size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, bytes + at, 4);
        return value;
    };
    auto half = [&](std::size_t at) {
        uint16_t value = 0;
        std::memcpy(&value, bytes + at, 2);
        return value;
    };
    DibImage image;
    image.headerSize = word(0);
    image.width = static_cast<int32_t>(word(4));
    image.height = static_cast<int32_t>(word(8));
    image.planes = half(12);
    image.bitCount = half(14);
    image.compression = word(16);
    image.sizeImage = word(20);
    image.colorsUsed = word(32);
    if (image.width <= 0 || image.height <= 0 || image.bitCount != 32 ||
        size < 40 + static_cast<std::size_t>(image.width) * image.height * 4) {
        return std::nullopt;
    }
    image.rows = bytes + 40;
    return image;
}

// The picture's pixels through its DIB, as DibImage::Pixels gives them; empty when there is no
// picture or its DIB cannot be read. The picture and the DIB are released.
inline std::vector<uint32_t> PixelsOf(PicHandle picture) {
    std::vector<uint32_t> pixels;
    if (picture == nullptr) {
        return pixels;
    }
    void* dib = GetDIBFromPICT(picture);
    if (const auto image = ReadDib(dib)) {
        pixels = image->Pixels();
    }
    GlobalFree(dib);
    KillPicture(picture);
    return pixels;
}

}  // namespace frames_test
