// 32-bit bottom-up BMP files: a file header, a BITMAPINFOHEADER and the rows.
#include "platform/studio/bitmap_file.h"

#include <filesystem>
#include <fstream>

namespace studio {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

void PutWord(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void PutLong(std::string& out, uint32_t value) {
    PutWord(out, static_cast<uint16_t>(value & 0xFFFF));
    PutWord(out, static_cast<uint16_t>(value >> 16));
}

}  // namespace

bool WriteBMP(const Pixels& pixels, const std::string& path) {
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.bottomUpRows.size() != static_cast<std::size_t>(pixels.width) * pixels.height * 4) {
        return false;
    }
    uint32_t imageBytes = static_cast<uint32_t>(pixels.bottomUpRows.size());
    std::string header;
    header += "BM";
    PutLong(header, kFileHeaderSize + kInfoHeaderSize + imageBytes);
    PutLong(header, 0);
    PutLong(header, kFileHeaderSize + kInfoHeaderSize);
    PutLong(header, kInfoHeaderSize);
    PutLong(header, static_cast<uint32_t>(pixels.width));
    PutLong(header, static_cast<uint32_t>(pixels.height));  // positive: bottom-up
    PutWord(header, 1);
    PutWord(header, 32);
    PutLong(header, 0);  // BI_RGB
    PutLong(header, imageBytes);
    PutLong(header, 2835);  // 72 dots per inch
    PutLong(header, 2835);
    PutLong(header, 0);
    PutLong(header, 0);

    // The path is UTF-8, on Windows too.
    std::ofstream file(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(header.data()),
               static_cast<std::streamsize>(header.size()));
    file.write(reinterpret_cast<const char*>(pixels.bottomUpRows.data()),
               static_cast<std::streamsize>(imageBytes));
    file.close();
    return !file.fail();
}

}  // namespace studio
