// The plugin's own window procedure on the real full-screen window, under real message delivery:
// thousands of sent and posted messages each reach it (it offers every one to QuickTime as a Mac
// event) and leave the caller's stack pointer where it was, as a stdcall procedure must.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/engine/base/engine_control.h"
#include "tests/plugin/movie_fixture.h"

namespace {

using studio::Value;

constexpr int kStormSize = 3000;

uintptr_t StackPointer() {
    uintptr_t pointer;
    asm volatile("movl %%esp, %0" : "=r"(pointer));
    return pointer;
}

void DispatchQueued() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
}

struct Translated {
    UINT message;
    WPARAM wParam;
};

// The messages the plugin's procedure handed to NativeEventToMacEvent, read from the trace.
std::vector<Translated> TranslatedMessages(UINT only) {
    std::vector<Translated> seen;
    for (const engine_control::TraceEntry& call :
         engine_control::TraceOf("NativeEventToMacEvent")) {
        unsigned message = 0;
        unsigned long wParam = 0;
        if (call.arguments.size() == 3 &&
            std::sscanf(call.arguments[2].c_str(), "hwnd %*s message %u wParam %lu", &message,
                        &wParam) == 2 &&
            message == only) {
            seen.push_back({message, static_cast<WPARAM>(wParam)});
        }
    }
    return seen;
}

class PluginWindow : public zyx_test::MovieObjectTest {
  protected:
    void SetUp() override {
        engine_control::ResetScreens();
        Open(zyx_test::MakeVideoMovie(600, 10, 60));
        ASSERT_EQ(
            Call("BeginFullScreenZYX", {Value::Integer(2), Value::Boolean(0), Value::Integer(-1)})
                .integer,
            0);
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        GetMovieGWorld(movie_, &port, &device);
        native_ = static_cast<HWND>(GetPortNativeWindow(port));
        ASSERT_TRUE(IsWindow(native_));
        DispatchQueued();
    }
    void TearDown() override {
        engine_control::StopTrace();
        EXPECT_EQ(Call("EndFullScreenZYX", {Value::Integer(0)}).integer, 0);
        EXPECT_FALSE(IsWindow(native_));
        MovieObjectTest::TearDown();
    }

    HWND native_ = nullptr;
};

TEST_F(PluginWindow, AStormOfMessagesReachesThePluginsProcedureAndLeavesTheStackAsItWas) {
    ASSERT_NE(GetWindowLongPtrW(native_, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(DefWindowProcW))
        << "the plugin installed its procedure";
    engine_control::StartTrace();
    const uintptr_t before = StackPointer();
    for (int i = 0; i < kStormSize; ++i) {
        ASSERT_EQ(SendMessageW(native_, WM_KEYDOWN, i, 1), 0) << i;
        ASSERT_EQ(StackPointer(), before) << "after sent message " << i;
    }
    for (int i = 0; i < kStormSize; ++i) {
        ASSERT_TRUE(PostMessageW(native_, WM_KEYUP, i, 1)) << i;
        if (i % 1000 == 999) {
            DispatchQueued();
            ASSERT_EQ(StackPointer(), before) << "after posted message " << i;
        }
    }
    DispatchQueued();
    EXPECT_EQ(StackPointer(), before);

    for (const UINT message : {UINT{WM_KEYDOWN}, UINT{WM_KEYUP}}) {
        const std::vector<Translated> seen = TranslatedMessages(message);
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(kStormSize)) << message;
        for (int i = 0; i < kStormSize; ++i) {
            ASSERT_EQ(seen[i].wParam, static_cast<WPARAM>(i)) << message << ": in order, none lost";
        }
    }
}

}  // namespace
