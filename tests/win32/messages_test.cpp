#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <type_traits>

#include "platform/win32/win32.h"
#include "platform/win32/win32_control.h"

namespace {

// A window procedure must be callable wherever Windows' own default procedure is.
static_assert(std::is_same_v<decltype(&DefWindowProcW), WNDPROC>,
              "DefWindowProcW has the window-procedure type");

class DeliveredMessageTest : public ::testing::Test {
  protected:
    void TearDown() override { win32_control::SetDeliveredMessage(0, {0, 0}); }
};

struct CursorCase {
    LONG x;
    LONG y;
    DWORD packed;
};

TEST_F(DeliveredMessageTest, CursorPositionIsPackedAsSigned16BitWords) {
    const CursorCase cases[] = {
        {0, 0, 0x00000000u},      {10, 20, 0x0014000Au},    {-10, 5, 0x0005FFF6u},
        {7, -1, 0xFFFF0007u},     {-1280, -1, 0xFFFFFB00u}, {32767, -32768, 0x80007FFFu},
        {1023, 767, 0x02FF03FFu},
    };
    for (const CursorCase& c : cases) {
        win32_control::SetDeliveredMessage(1, {c.x, c.y});
        const DWORD packed = GetMessagePos();
        EXPECT_EQ(packed, c.packed) << c.x << "," << c.y;
        EXPECT_EQ(static_cast<int16_t>(packed & 0xFFFF), c.x) << c.x;
        EXPECT_EQ(static_cast<int16_t>(packed >> 16), c.y) << c.y;
    }
}

TEST_F(DeliveredMessageTest, TimeIsTheDeliveredMessagesAndThereIsNoneAtFirst) {
    EXPECT_EQ(GetMessageTime(), 0);
    EXPECT_EQ(GetMessagePos(), 0u);
    win32_control::SetDeliveredMessage(123456, {3, 4});
    EXPECT_EQ(GetMessageTime(), 123456);
    // Windows gives the time as a LONG: a late tick count comes back negative.
    win32_control::SetDeliveredMessage(0xFFFFFFF0u, {3, 4});
    EXPECT_EQ(GetMessageTime(), -16);
}

TEST_F(DeliveredMessageTest, EachThreadHasItsOwnDeliveredMessage) {
    win32_control::SetDeliveredMessage(77, {-5, 6});
    LONG otherTime = -1;
    DWORD otherPosition = 1;
    std::thread other([&] {
        otherTime = GetMessageTime();
        otherPosition = GetMessagePos();
    });
    other.join();
    EXPECT_EQ(otherTime, 0);
    EXPECT_EQ(otherPosition, 0u);
    EXPECT_EQ(GetMessageTime(), 77);
}

// Default processing answers with a mark of its arguments, never 0, so that a test of a window
// procedure sees whether the message reached it, and unchanged.
TEST_F(DeliveredMessageTest, DefaultProcessingThroughAWindowProcedurePointerGivesItsMark) {
    WNDPROC procedure = DefWindowProcW;
    HWND window = reinterpret_cast<HWND>(0x1000);
    std::set<LRESULT> results;
    for (UINT message = 0; message < 5000; ++message) {
        const WPARAM wParam = message * 3u;
        const LPARAM lParam = static_cast<LPARAM>(message) - 2500;
        const LRESULT result = procedure(window, message, wParam, lParam);
        ASSERT_NE(result, 0) << message;
        ASSERT_EQ(result, win32_control::DefaultProcessingResult(window, message, wParam, lParam))
            << message;
        results.insert(result);
    }
    EXPECT_EQ(results.size(), 5000u) << "each message is told apart";
    const LRESULT mark = procedure(window, 0x0201, 7, 9);
    EXPECT_NE(procedure(reinterpret_cast<HWND>(0x2000), 0x0201, 7, 9), mark);
    EXPECT_NE(procedure(window, 0x0202, 7, 9), mark);
    EXPECT_NE(procedure(window, 0x0201, 9, 7), mark) << "wParam and lParam are told apart";
    EXPECT_NE(procedure(window, 0x0201, 7, 8), mark);
}

}  // namespace
