// Offscreen graphics worlds, the current graphics world, and the device list.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/movie_toolbox.h"

namespace {

struct ShapeCase {
    int16_t depth;
    Rect bounds;
    OSErr expected;
};

TEST(GWorlds, ShapesAndDepths) {
    const ShapeCase cases[] = {
        {32, {0, 0, 120, 160}, noErr},   {0, {0, 0, 1, 1}, noErr},
        {32, {10, 20, 30, 60}, noErr},   {32, {0, 0, 4095, 4095}, noErr},
        {16, {0, 0, 8, 8}, cDepthErr},   {8, {0, 0, 8, 8}, cDepthErr},
        {32, {0, 0, 0, 8}, paramErr},    {32, {5, 5, 4, 9}, paramErr},
        {32, {0, 0, 8, 4096}, paramErr},
    };
    for (const ShapeCase& c : cases) {
        GWorldPtr world = reinterpret_cast<GWorldPtr>(0x1);
        EXPECT_EQ(NewGWorld(&world, c.depth, &c.bounds, nullptr, nullptr, 0), c.expected)
            << c.depth << " " << c.bounds.right;
        EXPECT_EQ(GetMoviesError(), c.expected);
        if (c.expected != noErr) {
            EXPECT_EQ(world, nullptr);
            continue;
        }
        ASSERT_NE(world, nullptr);
        EXPECT_EQ(std::memcmp(&world->portRect, &c.bounds, sizeof(Rect)), 0);
        PixMapHandle pixels = GetGWorldPixMap(world);
        ASSERT_NE(pixels, nullptr);
        const PixMapHandle portPixMap = world->portPixMap;  // a packed field: copy, not bind
        EXPECT_EQ(portPixMap, pixels);
        EXPECT_EQ(GetPixRowBytes(pixels), (c.bounds.right - c.bounds.left) * 4);
        EXPECT_TRUE(LockPixels(pixels));
        EXPECT_NE(GetPixBaseAddr(pixels), nullptr);
        DisposeGWorld(world);
        EXPECT_EQ(GetMoviesError(), noErr);
    }
    EXPECT_EQ(NewGWorld(nullptr, 32, &cases[0].bounds, nullptr, nullptr, 0), paramErr);
}

TEST(GWorlds, PixelsCanBeWrittenWholeAndAreFreedWithTheWorld) {
    const Rect bounds = {0, 0, 3, 5};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    PixMapHandle pixels = GetGWorldPixMap(world);
    unsigned char* base = reinterpret_cast<unsigned char*>(GetPixBaseAddr(pixels));
    std::memset(base, 0xFF, static_cast<std::size_t>(GetPixRowBytes(pixels)) * 3);
    DisposeGWorld(world);
    EXPECT_EQ(GetPixBaseAddr(pixels), nullptr) << "a disposed world's pixels are refused";
    EXPECT_EQ(GetMoviesError(), paramErr);
    EXPECT_EQ(GetGWorldPixMap(world), nullptr);
    DisposeGWorld(world);
    EXPECT_EQ(GetMoviesError(), paramErr) << "disposing twice is refused";
}

TEST(GWorlds, SetGWorldTakesTheWorldsOwnDeviceAndGetGWorldGivesItBack) {
    const Rect bounds = {0, 0, 16, 16};
    GWorldPtr first = nullptr;
    GWorldPtr second = nullptr;
    ASSERT_EQ(NewGWorld(&first, 32, &bounds, nullptr, nullptr, 0), noErr);
    ASSERT_EQ(NewGWorld(&second, 32, &bounds, nullptr, nullptr, 0), noErr);
    GDHandle firstDevice = GetGWorldDevice(first);
    ASSERT_NE(firstDevice, nullptr);
    EXPECT_NE(firstDevice, GetGWorldDevice(second));
    EXPECT_NE(firstDevice, GetMainDevice());

    SetGWorld(first, GetMainDevice());
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    EXPECT_EQ(port, first);
    EXPECT_EQ(device, firstDevice);
    GrafPtr current = nullptr;
    GetPort(&current);
    EXPECT_EQ(current, first);

    int notAPort = 0;
    SetGWorld(reinterpret_cast<CGrafPtr>(&notAPort), nullptr);
    EXPECT_EQ(GetMoviesError(), paramErr);
    GetGWorld(&port, &device);
    EXPECT_EQ(port, first) << "a refused port changes nothing";

    DisposeGWorld(first);
    GetGWorld(&port, &device);
    EXPECT_EQ(port, nullptr) << "no current port rather than a disposed one";
    EXPECT_EQ(device, GetMainDevice());
    EXPECT_EQ(GetGWorldDevice(first), nullptr);
    EXPECT_FALSE(TestDeviceAttribute(firstDevice, 0));
    EXPECT_EQ(GetMoviesError(), paramErr) << "a disposed world's device is gone with it";

    SetGWorld(nullptr, nullptr);
    DisposeGWorld(second);
}

TEST(Devices, TheMainScreenIsTheOneScreenAndAnOffscreenDeviceIsNone) {
    GDHandle main = GetMainDevice();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(GetDeviceList(), main);
    EXPECT_EQ(GetNextDevice(main), nullptr);
    EXPECT_TRUE(TestDeviceAttribute(main, 11));  // main screen
    EXPECT_TRUE(TestDeviceAttribute(main, 13));  // screen device
    EXPECT_TRUE(TestDeviceAttribute(main, 15));  // active
    EXPECT_FALSE(TestDeviceAttribute(main, 0));

    const Rect bounds = {0, 0, 4, 4};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    GDHandle offscreen = GetGWorldDevice(world);
    for (int16_t attribute : {11, 13, 15}) {
        EXPECT_FALSE(TestDeviceAttribute(offscreen, attribute)) << attribute;
    }
    EXPECT_FALSE(TestDeviceAttribute(main, 16));
    EXPECT_EQ(GetMoviesError(), paramErr);
    int notADevice = 0;
    EXPECT_EQ(GetNextDevice(reinterpret_cast<GDHandle>(&notADevice)), nullptr);
    EXPECT_EQ(GetMoviesError(), paramErr);
    DisposeGWorld(world);
}

TEST(GWorlds, ARequestedFailureMakesNoWorld) {
    engine_control::FailNextCall("NewGWorld", memFullErr);
    const Rect bounds = {0, 0, 4, 4};
    GWorldPtr world = reinterpret_cast<GWorldPtr>(0x1);
    EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), memFullErr);
    EXPECT_EQ(world, reinterpret_cast<GWorldPtr>(0x1)) << "a failed call changes nothing";
    engine_control::Reset();
}

}  // namespace
