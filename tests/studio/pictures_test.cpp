#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/studio/host.h"
#include "platform/win32/win32.h"
#include "studio_support.h"
#include "tests/heap_counts.h"
#include "tests/temporary_folder.h"

namespace studio {
namespace {

using studio_test::EntryOf;

struct DibShape {
    int32_t width = 3;
    int32_t height = 2;
    uint16_t bitCount = 24;
    uint32_t headerSize = 40;
    uint16_t planes = 1;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    int32_t missingBytes = 0;  // cut from the end of the pixels
};

std::size_t RowBytes(const DibShape& shape) {
    return (static_cast<std::size_t>(shape.width) * shape.bitCount + 31) / 32 * 4;
}

// Colour of the pixel at column x of line y counted from the top: distinct everywhere.
uint8_t Blue(int x, int y) {
    return static_cast<uint8_t>(10 * x + y);
}
uint8_t Green(int x, int y) {
    return static_cast<uint8_t>(100 + x + 10 * y);
}
uint8_t Red(int x, int y) {
    return static_cast<uint8_t>(200 + x - y);
}

// A packed DIB in a global block, rows bottom-up and padded; padding bytes are 0xEE.
HGLOBAL MakeDib(const DibShape& shape) {
    std::size_t rows = RowBytes(shape) * static_cast<std::size_t>(std::abs(shape.height));
    std::size_t size = shape.headerSize + shape.colorsUsed * 4 + rows - shape.missingBytes;
    auto* block = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, size));
    std::memset(block, 0xEE, size);
    uint32_t header[10] = {shape.headerSize,
                           static_cast<uint32_t>(shape.width),
                           static_cast<uint32_t>(shape.height),
                           static_cast<uint32_t>(shape.planes | (shape.bitCount << 16)),
                           shape.compression,
                           static_cast<uint32_t>(rows),
                           0,
                           0,
                           shape.colorsUsed,
                           0};
    std::memcpy(block, header, std::min<std::size_t>(sizeof header, size));
    if (shape.missingBytes > 0 || shape.height <= 0 || shape.width <= 0) {
        return block;
    }
    uint8_t* pixels = block + shape.headerSize + shape.colorsUsed * 4;
    for (int row = 0; row < shape.height; ++row) {
        int y = shape.height - 1 - row;
        uint8_t* pixel = pixels + RowBytes(shape) * row;
        for (int x = 0; x < shape.width; ++x, pixel += shape.bitCount / 8) {
            pixel[0] = Blue(x, y);
            pixel[1] = Green(x, y);
            pixel[2] = Red(x, y);
            if (shape.bitCount == 32) {
                pixel[3] = 0x12;
            }
        }
    }
    return block;
}

uint32_t Little32(const std::vector<uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<uint32_t>(bytes[at + 3]) << 24;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class Pictures : public testing::Test {
  protected:
    Host host_;
    records::BuildPictureFromDIBEntry build_ =
        EntryOf<records::BuildPictureFromDIBEntry>(host_, "REALBuildPictureFromDIB");
    std::size_t blocksBefore_ = zyx_heap::LiveBlockCount();
    std::size_t badFreesBefore_ = zyx_heap::BadFreeCount();
};

TEST_F(Pictures, PictureKeepsTheBitmapUntilItDies) {
    HGLOBAL dib = MakeDib({});
    auto* picture = static_cast<Object*>(build_(dib, true));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(host_.ClassOf(picture), "picture");
    EXPECT_EQ(host_.ReferenceCount(picture), 1);
    if (zyx_heap::kCounted) {
        EXPECT_TRUE(zyx_heap::IsLiveBlock(dib));
    }
    host_.Release(picture);
    if (zyx_heap::kCounted) {
        EXPECT_FALSE(zyx_heap::IsLiveBlock(dib));
        EXPECT_EQ(zyx_heap::LiveBlockCount(), blocksBefore_);
        EXPECT_EQ(zyx_heap::BadFreeCount(), badFreesBefore_);
    }
    EXPECT_TRUE(host_.faults().empty());
}

TEST_F(Pictures, HostGoingAwayFreesTheBitmapsOfLivePictures) {
    {
        Host shortLived;
        auto build =
            EntryOf<records::BuildPictureFromDIBEntry>(shortLived, "REALBuildPictureFromDIB");
        ASSERT_NE(build(MakeDib({}), true), nullptr);
        EXPECT_EQ(zyx_heap::LiveBlockCount(), blocksBefore_ + 1);
    }
    EXPECT_EQ(zyx_heap::LiveBlockCount(), blocksBefore_);
}

TEST_F(Pictures, ABitmapTheHostDoesNotOwnIsNeverFreed) {
    HGLOBAL dib = MakeDib({});
    auto* picture = static_cast<Object*>(build_(dib, false));
    ASSERT_NE(picture, nullptr);
    host_.Release(picture);
    if (zyx_heap::kCounted) {
        EXPECT_TRUE(zyx_heap::IsLiveBlock(dib));
    }
    GlobalFree(dib);
}

struct BadDib {
    const char* what;
    DibShape shape;
};

class BadBitmaps : public Pictures, public testing::WithParamInterface<BadDib> {};

TEST_P(BadBitmaps, MakeNoPictureAndAreFreedAtOnce) {
    HGLOBAL dib = MakeDib(GetParam().shape);
    EXPECT_EQ(build_(dib, true), nullptr);
    if (zyx_heap::kCounted) {
        EXPECT_FALSE(zyx_heap::IsLiveBlock(dib));
        EXPECT_EQ(zyx_heap::BadFreeCount(), badFreesBefore_);
    }
    EXPECT_EQ(host_.faults().size(), 1u);
    EXPECT_TRUE(host_.ledger().references.empty());
}

INSTANTIATE_TEST_SUITE_P(Dib, BadBitmaps,
                         testing::Values(BadDib{"header too short",
                                                [] {
                                                    DibShape s;
                                                    s.headerSize = 12;
                                                    return s;
                                                }()},
                                         BadDib{"no width",
                                                [] {
                                                    DibShape s;
                                                    s.width = 0;
                                                    return s;
                                                }()},
                                         BadDib{"top-down rows",
                                                [] {
                                                    DibShape s;
                                                    s.height = -2;
                                                    return s;
                                                }()},
                                         BadDib{"16 bits",
                                                [] {
                                                    DibShape s;
                                                    s.bitCount = 16;
                                                    return s;
                                                }()},
                                         BadDib{"compressed",
                                                [] {
                                                    DibShape s;
                                                    s.compression = 1;
                                                    return s;
                                                }()},
                                         BadDib{"two planes",
                                                [] {
                                                    DibShape s;
                                                    s.planes = 2;
                                                    return s;
                                                }()},
                                         BadDib{"one byte short",
                                                [] {
                                                    DibShape s;
                                                    s.missingBytes = 1;
                                                    return s;
                                                }()},
                                         BadDib{"colour table past the end",
                                                [] {
                                                    DibShape s;
                                                    s.colorsUsed = 1;
                                                    s.missingBytes = 4;
                                                    return s;
                                                }()}),
                         [](const testing::TestParamInfo<BadDib>& info) {
                             return std::to_string(info.index);
                         });

TEST_F(Pictures, AnEmptyBlockIsABadBitmapToo) {
    HGLOBAL empty = GlobalAlloc(GMEM_FIXED, 0);
    EXPECT_EQ(build_(empty, true), nullptr);
    if (zyx_heap::kCounted) {
        EXPECT_FALSE(zyx_heap::IsLiveBlock(empty));
        EXPECT_EQ(zyx_heap::LiveBlockCount(), blocksBefore_);
    }
    EXPECT_EQ(host_.faults().size(), 1u);
}

TEST_F(Pictures, AnythingButAGlobalBlockIsNeitherReadNorFreed) {
    uint8_t notABlock[64] = {};
    EXPECT_EQ(build_(notABlock, true), nullptr);
    EXPECT_EQ(build_(nullptr, true), nullptr);
    EXPECT_EQ(host_.faults().size(), 2u);
    if (zyx_heap::kCounted) {
        EXPECT_EQ(zyx_heap::BadFreeCount(), badFreesBefore_);
    }
}

struct GoodDib {
    const char* what;
    DibShape shape;
};

class GoodBitmaps : public Pictures, public testing::WithParamInterface<GoodDib> {};

TEST_P(GoodBitmaps, WriteAs32BitBottomUpBmpWithEveryPixelInPlace) {
    const DibShape& shape = GetParam().shape;
    auto* picture = static_cast<Object*>(build_(MakeDib(shape), true));
    ASSERT_NE(picture, nullptr);
    int width = 0, height = 0;
    ASSERT_TRUE(host_.PictureSize(picture, &width, &height));
    EXPECT_EQ(width, shape.width);
    EXPECT_EQ(height, shape.height);

    const zyx_test::TemporaryFolder folder("studio-picture");
    const std::string path = folder.File("picture.bmp");
    ASSERT_TRUE(host_.WritePictureBMP(picture, path));
    std::vector<uint8_t> file = ReadFile(path);
    std::size_t pixelBytes = static_cast<std::size_t>(width) * height * 4;
    ASSERT_EQ(file.size(), 54 + pixelBytes);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Little32(file, 2), file.size());
    EXPECT_EQ(Little32(file, 10), 54u);
    EXPECT_EQ(Little32(file, 14), 40u);
    EXPECT_EQ(static_cast<int32_t>(Little32(file, 18)), width);
    EXPECT_EQ(static_cast<int32_t>(Little32(file, 22)), height);  // positive: bottom-up
    EXPECT_EQ(Little32(file, 26), 1u | 32u << 16);
    EXPECT_EQ(Little32(file, 30), 0u);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::size_t at = 54 + (static_cast<std::size_t>(height - 1 - y) * width + x) * 4;
            ASSERT_EQ(file[at], Blue(x, y)) << x << "," << y;
            ASSERT_EQ(file[at + 1], Green(x, y)) << x << "," << y;
            ASSERT_EQ(file[at + 2], Red(x, y)) << x << "," << y;
            ASSERT_EQ(file[at + 3], 0xFF) << x << "," << y;
        }
    }
    host_.Release(picture);
    EXPECT_TRUE(host_.faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Dib, GoodBitmaps,
                         testing::Values(GoodDib{"24 bits, rows padded", {}},
                                         GoodDib{"24 bits, no padding",
                                                 [] {
                                                     DibShape s;
                                                     s.width = 4;
                                                     return s;
                                                 }()},
                                         GoodDib{"32 bits",
                                                 [] {
                                                     DibShape s;
                                                     s.bitCount = 32;
                                                     s.width = 5;
                                                     s.height = 3;
                                                     return s;
                                                 }()},
                                         GoodDib{"with a colour table",
                                                 [] {
                                                     DibShape s;
                                                     s.colorsUsed = 2;
                                                     return s;
                                                 }()},
                                         GoodDib{"longer header",
                                                 [] {
                                                     DibShape s;
                                                     s.headerSize = 108;
                                                     return s;
                                                 }()}),
                         [](const testing::TestParamInfo<GoodDib>& info) {
                             return std::to_string(info.index);
                         });

TEST_F(Pictures, OnlyPicturesHaveASizeOrAFile) {
    Object* movie = host_.NewMovieObject(nullptr);
    int width = 0, height = 0;
    EXPECT_FALSE(host_.PictureSize(movie, &width, &height));
    const zyx_test::TemporaryFolder folder("studio-picture");
    EXPECT_FALSE(host_.WritePictureBMP(movie, folder.File("never.bmp")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("never.bmp")));
    host_.Release(movie);
}

}  // namespace
}  // namespace studio
