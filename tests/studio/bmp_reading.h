// Reading back the 32-bit bottom-up BMP files the host writes, for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace studio_test {

struct BmpImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rows;  // B, G, R, A a pixel, bottom row first, as stored

    // The pixel at (x, y) from the top left, as 0xAARRGGBB.
    uint32_t PixelAt(int x, int y) const {
        const uint8_t* pixel =
            rows.data() + (static_cast<std::size_t>(height - 1 - y) * width + x) * 4;
        return static_cast<uint32_t>(pixel[3]) << 24 | pixel[2] << 16 | pixel[1] << 8 | pixel[0];
    }
};

// The image of a 32-bit uncompressed bottom-up BMP file; none for anything else.
inline std::optional<BmpImage> ReadBmp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto word = [&](std::size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    auto half = [&](std::size_t at) {
        uint16_t value = 0;
        std::memcpy(&value, bytes.data() + at, 2);
        return value;
    };
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0 || word(14) != 40 || half(26) != 1 ||
        half(28) != 32 || word(30) != 0) {
        return std::nullopt;
    }
    BmpImage image;
    image.width = static_cast<int32_t>(word(18));
    image.height = static_cast<int32_t>(word(22));
    std::size_t offset = word(10);
    std::size_t size = static_cast<std::size_t>(image.width) * image.height * 4;
    if (image.width <= 0 || image.height <= 0 || word(2) != bytes.size() ||
        offset + size != bytes.size()) {
        return std::nullopt;
    }
    image.rows.assign(bytes.begin() + offset, bytes.end());
    return image;
}

}  // namespace studio_test
