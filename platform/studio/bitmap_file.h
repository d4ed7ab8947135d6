// Pixels as a 32-bit BMP file holds them, and writing such a file. Pictures and the tool's
// graphics worlds both end up this way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace studio {

// 4 bytes a pixel in the order B, G, R, A (the last byte unused by readers of BI_RGB files),
// rows bottom-up, no padding.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bottomUpRows;
};

// Writes a 32-bit bottom-up BMP file; false when the pixels are empty or the file cannot be
// written.
bool WriteBMP(const Pixels& pixels, const std::string& path);

}  // namespace studio
