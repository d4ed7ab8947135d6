// QuickDraw pictures of movie frames, as GetMoviePict and GetMoviePosterPict make them. A picture
// is the engine's own record behind QuickDraw's Picture header: picSize and picFrame (the movie's
// box), then the frame's pixels. The engine keeps the set of live pictures, so a PicHandle it did
// not make, or has killed, is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/base/retired_addresses.h"
#include "platform/engine/base/vector_aligned.h"
#include "quicktime/quicktime.h"

namespace engine {

#pragma pack(push, 2)
// What follows the Picture header in the engine's pictures.
struct PictureRecordHead {
    Picture header;
    int16_t reserved;
    OSType format;  // 'zyxp': pixels follow, 0xAARRGGBB each in memory order A, R, G, B
    int32_t width;
    int32_t height;
};
#pragma pack(pop)
static_assert(sizeof(PictureRecordHead) == 24, "PictureRecordHead");

class PictureHolder : public RetiredAddresses {
  public:
    // A picture of `frame`, every pixel opaque white. Throws std::bad_alloc.
    explicit PictureHolder(const Rect& frame);
    PictureHolder(const PictureHolder&) = delete;
    PictureHolder& operator=(const PictureHolder&) = delete;

    [[nodiscard]] PicHandle Handle() { return &master_; }
    [[nodiscard]] const PictureRecordHead& Head() const;
    // The first pixel's bytes; rows top first, 4 bytes a pixel.
    [[nodiscard]] unsigned char* Pixels();
    [[nodiscard]] const unsigned char* Pixels() const;

  private:
    // The record starts where its pixels, which follow the head, are vector-aligned, so that
    // frames convert straight into them as into a graphics world's.
    static constexpr std::size_t kPixelsOffset = kVectorAlignment;
    static constexpr std::size_t kHeadOffset = kPixelsOffset - sizeof(PictureRecordHead);

    VectorAligned<unsigned char> bytes_;
    PicPtr master_ = nullptr;
};

// Adds the picture to the live set and gives its handle. Throws std::bad_alloc.
[[nodiscard]] PicHandle RegisterPicture(std::unique_ptr<PictureHolder> picture);
// The live picture with that handle, or null.
[[nodiscard]] PictureHolder* FindLivePicture(const void* picture);
// Destroys the live picture; false when it is not live.
bool DisposePicture(const void* picture);
// For tests: how many pictures are live.
[[nodiscard]] std::size_t LivePictureCount();

}  // namespace engine
