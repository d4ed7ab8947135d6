#include "platform/studio/graphics_world.h"

#include <cstring>

#include "platform/engine/base/movie_toolbox.h"

namespace studio {
namespace {

constexpr int16_t kDepth = 32;
constexpr int kBytesPerPixel = 4;

// The rows of a world as the engine keeps them, A, R, G, B a pixel and top row first, locked
// for as long as this lives, as QuickDraw wants before pixels are touched.
class LockedRows {
  public:
    explicit LockedRows(GWorldPtr world) : pixels_(GetGWorldPixMap(world)) {
        if (pixels_ != nullptr && LockPixels(pixels_)) {
            base_ = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pixels_));
            rowBytes_ = GetPixRowBytes(pixels_);
        }
    }
    ~LockedRows() {
        if (base_ != nullptr) {
            UnlockPixels(pixels_);
        }
    }
    LockedRows(const LockedRows&) = delete;
    LockedRows& operator=(const LockedRows&) = delete;

    // Row y from the top, or null when the rows cannot be reached or are narrower than `width`.
    uint8_t* Row(int y, int width) const {
        if (base_ == nullptr || rowBytes_ < width * kBytesPerPixel) {
            return nullptr;
        }
        return base_ + static_cast<std::size_t>(y) * rowBytes_;
    }

  private:
    PixMapHandle pixels_;
    uint8_t* base_ = nullptr;
    int32_t rowBytes_ = 0;
};

}  // namespace

std::unique_ptr<GraphicsWorld> GraphicsWorld::Make(int width, int height, OSErr* error) {
    Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    GWorldPtr world = nullptr;
    OSErr result = NewGWorld(&world, kDepth, &bounds, nullptr, nullptr, 0);
    if (result == noErr && world == nullptr) {
        result = memFullErr;
    }
    if (error != nullptr) {
        *error = result;
    }
    if (result != noErr) {
        return nullptr;
    }
    LockedRows rows(world);
    for (int y = 0; y < height; ++y) {
        if (uint8_t* row = rows.Row(y, width)) {
            std::memset(row, 0xFF, static_cast<std::size_t>(width) * kBytesPerPixel);
        }
    }
    return std::unique_ptr<GraphicsWorld>(new GraphicsWorld(world, width, height));
}

GraphicsWorld::GraphicsWorld(GWorldPtr world, int width, int height)
    : world_(world), width_(width), height_(height) {}

GraphicsWorld::~GraphicsWorld() {
    DisposeGWorld(world_);
}

int32_t GraphicsWorld::Handle() const {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(world_));
}

Pixels GraphicsWorld::BottomUpPixels() const {
    LockedRows rows(world_);
    if (rows.Row(0, width_) == nullptr) {
        return {};
    }
    Pixels pixels;
    pixels.width = width_;
    pixels.height = height_;
    pixels.bottomUpRows.resize(static_cast<std::size_t>(width_) * height_ * kBytesPerPixel);
    uint8_t* out = pixels.bottomUpRows.data();
    for (int y = height_ - 1; y >= 0; --y) {
        const uint8_t* in = rows.Row(y, width_);
        for (int x = 0; x < width_; ++x, in += kBytesPerPixel, out += kBytesPerPixel) {
            out[0] = in[3];  // blue
            out[1] = in[2];  // green
            out[2] = in[1];  // red
            out[3] = in[0];  // alpha
        }
    }
    return pixels;
}

}  // namespace studio
