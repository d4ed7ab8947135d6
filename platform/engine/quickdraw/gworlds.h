// Offscreen graphics worlds: a colour port over a 32-bit pixel buffer of its own, with the pixel
// map QuickDraw describes it by and an offscreen device.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/base/vector_aligned.h"
#include "platform/engine/quickdraw/devices.h"
#include "platform/engine/quickdraw/ports.h"

#pragma pack(push, 2)
// QuickDraw's pixel map record.
struct PixMap {
    Ptr baseAddr;
    int16_t rowBytes;  // the top bit marks a pixel map; GetPixRowBytes gives the full count
    Rect bounds;
    int16_t pmVersion;
    int16_t packType;
    int32_t packSize;
    Fixed hRes;
    Fixed vRes;
    int16_t pixelType;
    int16_t pixelSize;
    int16_t cmpCount;
    int16_t cmpSize;
    OSType pixelFormat;
    CTabHandle pmTable;
    void* pmExt;
};
#pragma pack(pop)
static_assert(sizeof(PixMap) == 50, "PixMap");

namespace engine {

// Pixels are 4 bytes in memory order A, R, G, B (QuickTime's k32ARGBPixelFormat), rows top first.
constexpr int16_t kGWorldDepth = 32;
constexpr int kBytesPerPixel = 4;
// The largest side a graphics world may have: its row bytes must fit the pixel map's 14 bits.
constexpr int kLargestGWorldSide = 4095;
// Whether a graphics world, or an image drawn whole into one, can have that size.
[[nodiscard]] constexpr bool FitsAGWorld(int width, int height) {
    return width > 0 && height > 0 && width <= kLargestGWorldSide && height <= kLargestGWorldSide;
}

class GWorldHolder : public PortHolder {
  public:
    // Throws std::bad_alloc when the pixels cannot be had.
    explicit GWorldHolder(const Rect& bounds);
    ~GWorldHolder() override;

    [[nodiscard]] PixMapHandle PixelMap() { return &pixMapMaster_; }
    [[nodiscard]] GDHandle Device() const { return device_; }
    [[nodiscard]] int32_t RowBytes() const { return rowBytes_; }
    [[nodiscard]] int Width() const { return width_; }
    [[nodiscard]] int Height() const { return height_; }
    // The pixel at (x, y) from the top left, as 0xAARRGGBB.
    [[nodiscard]] uint32_t PixelAt(int x, int y) const;
    void Fill(uint32_t argb);

  private:
    int width_;
    int height_;
    int32_t rowBytes_;
    VectorAligned<unsigned char> pixels_;
    PixMap pixMap_{};
    PixMap* pixMapMaster_ = &pixMap_;
    GDHandle device_ = nullptr;
};

// The live graphics world of that port, or null (a window's port is no graphics world).
[[nodiscard]] GWorldHolder* FindLiveGWorld(const void* port);
// The live graphics world whose pixel map that is, or null.
[[nodiscard]] GWorldHolder* FindGWorldOfPixelMap(const void* pixelMap);

}  // namespace engine
