#include "platform/engine/video/pictures.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/engine/base/four_char_code.h"
#include "platform/engine/base/live_registry.h"

namespace engine {
namespace {

constexpr OSType kEnginePictureFormat = FourCC("zyxp");
constexpr uint64_t kLargestPixelBytes = 0x10000000;

LiveRegistry<PictureHolder>& LivePictures() {
    static auto* pictures = new LiveRegistry<PictureHolder>;
    return *pictures;
}

}  // namespace

PictureHolder::PictureHolder(const Rect& frame) {
    const int width = std::max(0, frame.right - frame.left);
    const int height = std::max(0, frame.bottom - frame.top);
    // A box of up to 32767 on a side would overflow a 32-bit size: such pictures do not fit.
    const uint64_t pixelBytes = uint64_t{static_cast<uint32_t>(width)} * height * 4;
    if (pixelBytes > kLargestPixelBytes) {
        throw std::bad_alloc();
    }
    const std::size_t recordBytes =
        sizeof(PictureRecordHead) + static_cast<std::size_t>(pixelBytes);
    bytes_.assign(kHeadOffset + recordBytes, 0xFF);
    PictureRecordHead head{};
    // QuickDraw keeps only the low 16 bits of a large picture's size.
    head.header.picSize = static_cast<int16_t>(recordBytes & 0xFFFF);
    head.header.picFrame = frame;
    head.format = kEnginePictureFormat;
    head.width = width;
    head.height = height;
    std::memcpy(bytes_.data() + kHeadOffset, &head, sizeof head);
    master_ = reinterpret_cast<PicPtr>(bytes_.data() + kHeadOffset);
}

const PictureRecordHead& PictureHolder::Head() const {
    return *reinterpret_cast<const PictureRecordHead*>(bytes_.data() + kHeadOffset);
}

unsigned char* PictureHolder::Pixels() {
    return bytes_.data() + kPixelsOffset;
}

const unsigned char* PictureHolder::Pixels() const {
    return bytes_.data() + kPixelsOffset;
}

PicHandle RegisterPicture(std::unique_ptr<PictureHolder> picture) {
    PicHandle handle = picture->Handle();
    LivePictures().Adopt(handle, std::move(picture));
    return handle;
}

PictureHolder* FindLivePicture(const void* picture) {
    return LivePictures().Find(picture);
}

bool DisposePicture(const void* picture) {
    return LivePictures().Release(picture) != nullptr;
}

std::size_t LivePictureCount() {
    return LivePictures().Count();
}

}  // namespace engine
