#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/win32.h"
#include "platform/win32/win32_control.h"

namespace {

TEST(GlobalHeap, ZeroInitBlocksAreZeroAndTheirOwnHandle) {
    const std::size_t before = win32_control::LiveBlockCount();
    HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalLock(block), block);
    EXPECT_EQ(GlobalSize(block), 64u);
    const unsigned char* bytes = static_cast<const unsigned char*>(block);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(bytes[i], 0) << i;
    }
    EXPECT_EQ(win32_control::LiveBlockCount(), before + 1);
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(win32_control::LiveBlockCount(), before);
}

TEST(GlobalHeap, FreeingWhatIsNotALiveBlockIsRefusedAndCounted) {
    const std::size_t badBefore = win32_control::BadFreeCount();
    int notABlock = 0;
    EXPECT_EQ(GlobalFree(&notABlock), &notABlock);
    HGLOBAL block = GlobalAlloc(GPTR, 8);
    ASSERT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalFree(block), block) << "a second free is refused, not passed to free()";
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(win32_control::BadFreeCount(), badBefore + 2);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(GlobalHeap, TestsCanMakeTheNextAllocationsFail) {
    win32_control::FailNextAllocations(2);
    EXPECT_EQ(GlobalAlloc(GPTR, 16), nullptr);
    EXPECT_EQ(GlobalAlloc(GPTR, 16), nullptr);
    HGLOBAL third = GlobalAlloc(GPTR, 16);
    EXPECT_NE(third, nullptr);
    GlobalFree(third);
    win32_control::FailNextAllocations(1, 1);
    HGLOBAL spared = GlobalAlloc(GPTR, 16);
    EXPECT_NE(spared, nullptr) << "the first call after is spared";
    EXPECT_EQ(GlobalAlloc(GPTR, 16), nullptr);
    GlobalFree(spared);
    win32_control::FailNextAllocations(5);
    win32_control::FailNextAllocations(0);
    HGLOBAL afterCancel = GlobalAlloc(GPTR, 16);
    EXPECT_NE(afterCancel, nullptr);
    GlobalFree(afterCancel);
}

}  // namespace
