#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/handles.h"
#include "platform/engine/base/movie_toolbox.h"

namespace {

TEST(Handles, NewHandlesHoldZeroedBytesOfTheirSize) {
    for (const char* routine : {"NewHandle", "NewHandleClear"}) {
        for (const int32_t size : {0, 1, 7, 4096}) {
            SCOPED_TRACE(std::string(routine) + " " + std::to_string(size));
            Handle handle =
                std::string(routine) == "NewHandle" ? NewHandle(size) : NewHandleClear(size);
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(MemError(), noErr);
            ASSERT_NE(*handle, nullptr) << "even an empty block has a master pointer";
            EXPECT_EQ(GetHandleSize(handle), size);
            EXPECT_EQ(std::vector<char>(*handle, *handle + size), std::vector<char>(size, 0));
            DisposeHandle(handle);
            EXPECT_EQ(MemError(), noErr);
        }
    }
}

TEST(Handles, SizesThatCannotBeHadAreRefused) {
    struct Case {
        int32_t size;
        OSErr error;
    };
    for (const Case& c :
         {Case{-1, paramErr}, Case{INT32_MIN, paramErr},
          Case{engine::kLargestHandleSize + 1, memFullErr}, Case{INT32_MAX, memFullErr}}) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(NewHandle(c.size), nullptr);
        EXPECT_EQ(MemError(), c.error);
    }
}

TEST(Handles, SetHandleSizeKeepsTheBytesThatFitAndZeroesNewOnes) {
    Handle handle = nullptr;
    const char text[] = "abcdef";
    ASSERT_EQ(PtrToHand(text, &handle, 6), noErr);
    SetHandleSize(handle, 3);
    EXPECT_EQ(MemError(), noErr);
    ASSERT_EQ(GetHandleSize(handle), 3);
    EXPECT_EQ(std::string(*handle, 3), "abc");
    SetHandleSize(handle, 5);
    ASSERT_EQ(GetHandleSize(handle), 5);
    EXPECT_EQ(std::string(*handle, 5), std::string("abc\0\0", 5));

    SetHandleSize(handle, -2);
    EXPECT_EQ(MemError(), paramErr);
    SetHandleSize(handle, INT32_MAX);
    EXPECT_EQ(MemError(), memFullErr);
    EXPECT_EQ(GetHandleSize(handle), 5) << "a refused resize leaves the block as it was";
    DisposeHandle(handle);
}

TEST(Handles, PtrToHandCopiesTheBytesIntoANewHandle) {
    std::vector<char> source = {1, 2, 3, 4};
    Handle handle = nullptr;
    ASSERT_EQ(PtrToHand(source.data(), &handle, 4), noErr);
    source[0] = 9;
    EXPECT_EQ(std::vector<char>(*handle, *handle + 4), (std::vector<char>{1, 2, 3, 4}));
    DisposeHandle(handle);

    Handle untouched = nullptr;
    EXPECT_EQ(PtrToHand(nullptr, &untouched, 4), paramErr);
    EXPECT_EQ(PtrToHand(source.data(), nullptr, 4), paramErr);
    EXPECT_EQ(PtrToHand(source.data(), &untouched, -1), paramErr);
    EXPECT_EQ(untouched, nullptr);
    ASSERT_EQ(PtrToHand(nullptr, &untouched, 0), noErr) << "no bytes need no source";
    EXPECT_EQ(GetHandleSize(untouched), 0);
    DisposeHandle(untouched);
}

// A handle the engine did not make, or has disposed of, is refused and never read; under
// AddressSanitizer the disposed one proves it.
TEST(Handles, HandlesThatAreNotLiveAreRefused) {
    char* imitationMaster = nullptr;
    Handle disposed = NewHandle(8);
    DisposeHandle(disposed);
    const std::size_t liveBefore = engine::LiveHandleCount();
    struct Case {
        const char* what;
        Handle handle;
        OSErr error;
    };
    for (const Case& c :
         {Case{"null", nullptr, nilHandleErr}, Case{"not the engine's", &imitationMaster, memWZErr},
          Case{"disposed", disposed, memWZErr}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetHandleSize(c.handle), 0);
        EXPECT_EQ(MemError(), c.error);
        SetHandleSize(c.handle, 4);
        EXPECT_EQ(MemError(), c.error);
        DisposeHandle(c.handle);
        EXPECT_EQ(MemError(), c.error);
    }
    EXPECT_EQ(engine::LiveHandleCount(), liveBefore);
}

TEST(Handles, MemoryRoutinesLeaveTheMovieToolboxErrorAlone) {
    engine_control::FailNextCall("GetMovieTimeScale", invalidMovie);
    (void)GetMovieTimeScale(nullptr);
    ASSERT_EQ(GetMoviesError(), invalidMovie);
    Handle handle = NewHandle(-1);
    EXPECT_EQ(MemError(), paramErr);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
    EXPECT_EQ(handle, nullptr);
}

TEST(Handles, AFailureAskedForComesBackThroughMemError) {
    engine_control::FailNextCall("NewHandle", memFullErr);
    EXPECT_EQ(NewHandle(4), nullptr);
    EXPECT_EQ(MemError(), memFullErr);
    Handle handle = NewHandle(4);
    EXPECT_NE(handle, nullptr) << "the failure is one-shot";
    EXPECT_EQ(MemError(), noErr);
    DisposeHandle(handle);
}

}  // namespace
