// Pictures: made from a packed DIB that the host takes over, and written as BMP files.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/studio/host_state.h"
#include "platform/win32/win32.h"

namespace studio {
namespace {

constexpr uint32_t kInfoHeaderSize = 40;
constexpr int kLargestSide = 16384;

std::size_t RowBytes(int width, int bitCount) {
    return ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4;
}

// The pixels of a packed DIB (BITMAPINFOHEADER, optional colour table, bottom-up rows of 24 or
// 32 bits), or a message saying what is wrong with it.
std::optional<Pixels> ReadPackedDIB(const uint8_t* bytes, std::size_t size, std::string* problem) {
    problem->clear();
    BITMAPINFOHEADER header;
    if (size < sizeof header) {
        *problem = "block too small for a bitmap header";
        return std::nullopt;
    }
    std::memcpy(&header, bytes, sizeof header);
    if (header.biSize < kInfoHeaderSize || header.biSize > size) {
        *problem = "bad header size " + std::to_string(header.biSize);
    } else if (header.biWidth <= 0 || header.biWidth > kLargestSide || header.biHeight <= 0 ||
               header.biHeight > kLargestSide) {
        *problem = "unsupported size " + std::to_string(header.biWidth) + "x" +
                   std::to_string(header.biHeight) + " (rows must be bottom-up)";
    } else if (header.biPlanes != 1 || (header.biBitCount != 24 && header.biBitCount != 32) ||
               header.biCompression != 0) {
        *problem = "unsupported format: " + std::to_string(header.biBitCount) + " bits, planes " +
                   std::to_string(header.biPlanes) + ", compression " +
                   std::to_string(header.biCompression);
    }
    if (!problem->empty()) {
        return std::nullopt;
    }
    std::size_t colorTable = static_cast<std::size_t>(header.biClrUsed) * 4;
    std::size_t rowBytes = RowBytes(header.biWidth, header.biBitCount);
    std::size_t pixelBytes = rowBytes * static_cast<std::size_t>(header.biHeight);
    if (header.biClrUsed > 256 || header.biSize + colorTable + pixelBytes > size) {
        *problem = "block of " + std::to_string(size) + " bytes too small for its pixels";
        return std::nullopt;
    }
    const uint8_t* rows = bytes + header.biSize + colorTable;
    Pixels pixels;
    pixels.width = header.biWidth;
    pixels.height = header.biHeight;
    pixels.bottomUpRows.resize(static_cast<std::size_t>(header.biWidth) * header.biHeight * 4);
    std::size_t bytesPerPixel = header.biBitCount / 8;
    uint8_t* out = pixels.bottomUpRows.data();
    for (int row = 0; row < header.biHeight; ++row) {
        const uint8_t* in = rows + rowBytes * row;
        for (int column = 0; column < header.biWidth; ++column, in += bytesPerPixel, out += 4) {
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
