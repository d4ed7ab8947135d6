// The message being delivered to a window procedure, as GetMessageTime and GetMessagePos report
// it, and default message processing.
#include "platform/win32/win32.h"
#include "platform/win32/win32_control.h"

namespace {

struct DeliveredMessage {
    DWORD time = 0;
    POINT cursor = {0, 0};
};

// Windows keeps the last message per thread; so does this layer.
DeliveredMessage& TheDeliveredMessage() {
    thread_local DeliveredMessage message;
    return message;
}

DWORD LowWord(LONG value) {
    return static_cast<DWORD>(static_cast<uint16_t>(value));
}

}  // namespace

extern "C" LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)window;
    (void)message;
    (void)wParam;
    (void)lParam;
    return 0;
}

extern "C" LONG WINAPI GetMessageTime(void) {
    return static_cast<LONG>(TheDeliveredMessage().time);
}

extern "C" DWORD WINAPI GetMessagePos(void) {
    const POINT cursor = TheDeliveredMessage().cursor;
    return LowWord(cursor.x) | (LowWord(cursor.y) << 16);
}

namespace win32_control {

void SetDeliveredMessage(DWORD time, POINT cursor) {
    TheDeliveredMessage() = {time, cursor};
}

}  // namespace win32_control
