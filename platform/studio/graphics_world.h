// The tool's offscreen graphics worlds: 32-bit worlds from the engine, filled white, whose
// handles go to the plugin as host integers and whose pixels can be written out as BMP files.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/studio/bitmap_file.h"
#include "quicktime/quicktime.h"

namespace studio {

class GraphicsWorld {
  public:
    // A new world of that size, every pixel opaque white; null with the engine's error.
    static std::unique_ptr<GraphicsWorld> Make(int width, int height, OSErr* error);
    ~GraphicsWorld();
    GraphicsWorld(const GraphicsWorld&) = delete;
    GraphicsWorld& operator=(const GraphicsWorld&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // What the plugin is handed: the CGrafPtr's address as a 32-bit integer.
    int32_t Handle() const;
    // The pixels as they are now, converted from the engine's A, R, G, B rows (top row first)
    // to a BMP's B, G, R, A rows bottom-up. Empty when the engine no longer knows the world.
    Pixels BottomUpPixels() const;

  private:
    GraphicsWorld(GWorldPtr world, int width, int height);

    GWorldPtr world_;
    int width_;
    int height_;
};

}  // namespace studio
