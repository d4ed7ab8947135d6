#include "platform/engine/quickdraw/gworlds.h"

#include <unordered_map>

namespace engine {
namespace {

constexpr int16_t kPixelMapMark = static_cast<int16_t>(0x8000);
constexpr int16_t kDirectPixels = 16;  // RGBDirect
constexpr Fixed k72Dpi = 72 << 16;
constexpr OSType k32ARGBPixelFormat = 0x00000020;

// Pixel maps of live graphics worlds, so that a pixel-map handle is checked before use.
std::unordered_map<const void*, GWorldHolder*>& PixelMapOwners() {
    static auto* owners = new std::unordered_map<const void*, GWorldHolder*>;
    return *owners;
}

}  // namespace

GWorldHolder::GWorldHolder(const Rect& bounds)
    : PortHolder(bounds),
      width_(bounds.right - bounds.left),
      height_(bounds.bottom - bounds.top),
      rowBytes_(width_ * kBytesPerPixel),
      pixels_(static_cast<std::size_t>(rowBytes_) * static_cast<std::size_t>(height_)) {
    pixMap_.baseAddr = reinterpret_cast<Ptr>(pixels_.data());
    pixMap_.rowBytes = static_cast<int16_t>(kPixelMapMark | rowBytes_);
    pixMap_.bounds = bounds;
    pixMap_.hRes = k72Dpi;
    pixMap_.vRes = k72Dpi;
    pixMap_.pixelType = kDirectPixels;
    pixMap_.pixelSize = kGWorldDepth;
    pixMap_.cmpCount = 3;
    pixMap_.cmpSize = 8;
    pixMap_.pixelFormat = k32ARGBPixelFormat;
    Port()->portPixMap = PixelMap();

    auto device = std::make_unique<DeviceHolder>(bounds, 0);
    device->Device().gdPMap = PixelMap();
    device_ = RegisterDevice(std::move(device));
    PixelMapOwners().emplace(PixelMap(), this);
}

GWorldHolder::~GWorldHolder() {
    PixelMapOwners().erase(PixelMap());
    (void)UnregisterDevice(device_);
}

uint32_t GWorldHolder::PixelAt(int x, int y) const {
    const unsigned char* pixel = &pixels_[static_cast<std::size_t>(y) * rowBytes_ +
                                          static_cast<std::size_t>(x) * kBytesPerPixel];
    return uint32_t{pixel[0]} << 24 | uint32_t{pixel[1]} << 16 | uint32_t{pixel[2]} << 8 | pixel[3];
}

void GWorldHolder::Fill(uint32_t argb) {
    for (std::size_t i = 0; i + kBytesPerPixel <= pixels_.size(); i += kBytesPerPixel) {
        pixels_[i] = static_cast<unsigned char>(argb >> 24);
        pixels_[i + 1] = static_cast<unsigned char>(argb >> 16);
        pixels_[i + 2] = static_cast<unsigned char>(argb >> 8);
        pixels_[i + 3] = static_cast<unsigned char>(argb);
    }
}

GWorldHolder* FindLiveGWorld(const void* port) {
    return dynamic_cast<GWorldHolder*>(FindLivePort(port));
}

GWorldHolder* FindGWorldOfPixelMap(const void* pixelMap) {
    const auto found = PixelMapOwners().find(pixelMap);
    return found == PixelMapOwners().end() ? nullptr : found->second;
}

}  // namespace engine
