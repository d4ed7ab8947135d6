// Real window messages through a full-screen window the engine makes: the window is a native one
// on the screen's rectangle, the procedure installed with QTMLSetWindowWndProc sees every message
// that SendMessageW and the message loop deliver, and a storm of them leaves the stack as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <windows.h>

#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/movie_toolbox.h"

namespace {

constexpr UINT kStormMessage = WM_APP + 7;
constexpr int kStormSize = 5000;

uintptr_t StackPointer() {
    uintptr_t pointer;
    asm volatile("movl %%esp, %0" : "=r"(pointer));
    return pointer;
}

// What the test procedure saw: each storm message's wParam, and the stack pointer at each call.
struct Observed {
    std::vector<WPARAM> wParams;
    std::vector<uintptr_t> stackPointers;
    int otherMessages = 0;
};
Observed* gObserved = nullptr;

LRESULT CALLBACK CountingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kStormMessage && gObserved != nullptr) {
        gObserved->wParams.push_back(wParam);
        gObserved->stackPointers.push_back(StackPointer());
        // The result carries both parameters back, so a mixed-up call shows.
        return static_cast<LRESULT>(wParam) - lParam;
    }
    if (gObserved != nullptr) {
        ++gObserved->otherMessages;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class FullScreenWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_control::SetScreens(
            {{{0, 0, 600, 800}, true, true}, {{0, 800, 480, 1440}, false, true}});
        gObserved = &observed_;
    }
    void TearDown() override {
        if (state_ != nullptr) {
            EXPECT_EQ(EndFullScreen(state_, 0), noErr);
        }
        gObserved = nullptr;
        engine_control::ResetScreens();
    }

    HWND Begin(GDHandle screen) {
        EXPECT_EQ(BeginFullScreen(&state_, screen, nullptr, nullptr, &window_, nullptr, 0), noErr);
        return static_cast<HWND>(GetPortNativeWindow(window_));
    }
    // Runs the message loop until the queue is empty.
    static void DispatchQueued() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
    }

    Observed observed_;
    Ptr state_ = nullptr;
    WindowRef window_ = nullptr;
};

TEST_F(FullScreenWindow, IsANativeWindowOnTheChosenScreensRectangle) {
    GDHandle second = GetNextDevice(GetDeviceList());
    ASSERT_NE(second, nullptr);
    HWND native = Begin(second);
    ASSERT_TRUE(IsWindow(native));
    RECT placed{};
    ASSERT_TRUE(GetWindowRect(native, &placed));
    EXPECT_EQ(placed.left, 800);
    EXPECT_EQ(placed.top, 0);
    EXPECT_EQ(placed.right, 1440);
    EXPECT_EQ(placed.bottom, 480);
    EXPECT_EQ(GetWindowLongPtrW(native, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(DefWindowProcW))
        << "default processing until a procedure is set";

    ASSERT_EQ(EndFullScreen(state_, 0), noErr);
    state_ = nullptr;
    EXPECT_FALSE(IsWindow(native)) << "the window goes with its full-screen playback";
}

TEST_F(FullScreenWindow, TheInstalledProcedureSeesEverySentAndPostedMessage) {
    HWND native = Begin(nullptr);
    ASSERT_TRUE(IsWindow(native));
    QTMLSetWindowWndProc(window_, reinterpret_cast<void*>(&CountingProcedure));
    ASSERT_EQ(GetWindowLongPtrW(native, GWLP_WNDPROC),
              reinterpret_cast<LONG_PTR>(&CountingProcedure));
    DispatchQueued();
    observed_ = {};

    const uintptr_t before = StackPointer();
    for (int i = 0; i < kStormSize; ++i) {
        ASSERT_EQ(SendMessageW(native, kStormMessage, i, 3 * i), i - 3 * i) << i;
    }
    for (int i = kStormSize; i < 2 * kStormSize; ++i) {
        ASSERT_TRUE(PostMessageW(native, kStormMessage, i, 0)) << i;
        if (i % 1000 == 999) {
            DispatchQueued();  // the queue of a thread holds 10000 messages at most
        }
    }
    DispatchQueued();
    EXPECT_EQ(StackPointer(), before);

    ASSERT_EQ(observed_.wParams.size(), 2u * kStormSize);
    for (int i = 0; i < 2 * kStormSize; ++i) {
        ASSERT_EQ(observed_.wParams[i], static_cast<WPARAM>(i)) << "in order, none lost";
    }
    // Sent messages come from one call site, posted ones from another: each set at one depth.
    for (int i = 1; i < kStormSize; ++i) {
        ASSERT_EQ(observed_.stackPointers[i], observed_.stackPointers[0]) << "sent " << i;
    }
    for (int i = kStormSize + 1; i < 2 * kStormSize; ++i) {
        ASSERT_EQ(observed_.stackPointers[i], observed_.stackPointers[kStormSize])
            << "posted " << i;
    }
}

TEST_F(FullScreenWindow, DeliveringGoesThroughTheMessageLoopToTheProcedure) {
    HWND native = Begin(nullptr);
    QTMLSetWindowWndProc(window_, reinterpret_cast<void*>(&CountingProcedure));
    DispatchQueued();
    observed_ = {};
    EXPECT_EQ(engine_control::DeliverMessage(native, kStormMessage, 40, 2, 0, {0, 0}), 38);
    EXPECT_EQ(observed_.wParams, std::vector<WPARAM>{40});
    QTMLSetWindowWndProc(window_, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(native, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(DefWindowProcW))
        << "a null procedure puts back default processing";
    EXPECT_EQ(engine_control::DeliverMessage(native, kStormMessage, 40, 2, 0, {0, 0}), 0);
    EXPECT_EQ(observed_.wParams.size(), 1u);
}

}  // namespace
