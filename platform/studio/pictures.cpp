// Pictures: made from a packed DIB that the host takes over, and written as BMP files.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/studio/host_state.h"

namespace studio {
namespace {

constexpr uint32_t kInfoHeaderSize = 40;
constexpr int kLargestSide = 16384;

struct InfoHeader {
    uint32_t size;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t colorsUsed;
    uint32_t colorsImportant;
};
static_assert(sizeof(InfoHeader) == kInfoHeaderSize, "BITMAPINFOHEADER");

std::size_t RowBytes(int width, int bitCount) {
    return ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4;
}

// The pixels of a packed DIB (BITMAPINFOHEADER, optional colour table, bottom-up rows of 24 or
// 32 bits), or a message saying what is wrong with it.
std::optional<Pixels> ReadPackedDIB(const uint8_t* bytes, std::size_t size, std::string* problem) {
    problem->clear();
    InfoHeader header;
    if (size < sizeof header) {
        *problem = "block too small for a bitmap header";
        return std::nullopt;
    }
    std::memcpy(&header, bytes, sizeof header);
    if (header.size < kInfoHeaderSize || header.size > size) {
        *problem = "bad header size " + std::to_string(header.size);
    } else if (header.width <= 0 || header.width > kLargestSide || header.height <= 0 ||
               header.height > kLargestSide) {
        *problem = "unsupported size " + std::to_string(header.width) + "x" +
                   std::to_string(header.height) + " (rows must be bottom-up)";
    } else if (header.planes != 1 || (header.bitCount != 24 && header.bitCount != 32) ||
               header.compression != 0) {
        *problem = "unsupported format: " + std::to_string(header.bitCount) + " bits, planes " +
                   std::to_string(header.planes) + ", compression " +
                   std::to_string(header.compression);
    }
    if (!problem->empty()) {
        return std::nullopt;
    }
    std::size_t colorTable = static_cast<std::size_t>(header.colorsUsed) * 4;
    std::size_t rowBytes = RowBytes(header.width, header.bitCount);
    std::size_t pixelBytes = rowBytes * static_cast<std::size_t>(header.height);
    if (header.colorsUsed > 256 || header.size + colorTable + pixelBytes > size) {
        *problem = "block of " + std::to_string(size) + " bytes too small for its pixels";
        return std::nullopt;
    }
    const uint8_t* rows = bytes + header.size + colorTable;
    Pixels pixels;
    pixels.width = header.width;
    pixels.height = header.height;
    pixels.bottomUpRows.resize(static_cast<std::size_t>(header.width) * header.height * 4);
    std::size_t bytesPerPixel = header.bitCount / 8;
    uint8_t* out = pixels.bottomUpRows.data();
    for (int row = 0; row < header.height; ++row) {
        const uint8_t* in = rows + rowBytes * row;
        for (int column = 0; column < header.width; ++column, in += bytesPerPixel, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 0xFF;  // unused by BI_RGB; opaque for readers that look at it
        }
    }
    return pixels;
}

}  // namespace

namespace entry {

void* BuildPictureFromDIB(Host::State& host, void* dib, uint8_t hostOwnsBitmap) {
    if (dib == nullptr) {
        host.Fault("REALBuildPictureFromDIB: no bitmap");
        return nullptr;
    }
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(dib));
    std::size_t size = GlobalSize(dib);
    if (bytes == nullptr) {
        // Not a block of the global heap: nothing the host may read or free.
        host.Fault("REALBuildPictureFromDIB: the bitmap is not a global memory block");
        return nullptr;
    }
    std::string problem;
    std::optional<Pixels> pixels = ReadPackedDIB(bytes, size, &problem);
    GlobalUnlock(dib);
    if (!pixels) {
        host.Fault("REALBuildPictureFromDIB: " + problem);
        if (hostOwnsBitmap) {
            GlobalFree(dib);
        }
        return nullptr;
    }
    Object* picture =
        host.MakeObject(host.KnownClass("picture").value_or("picture"), ObjectKind::Picture);
    picture->pixels = std::move(*pixels);
    picture->dib = hostOwnsBitmap ? dib : nullptr;
    return picture;
}

}  // namespace entry
}  // namespace studio
