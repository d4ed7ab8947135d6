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
    return win32_control::DefaultProcessingResult(window, message, wParam, lParam);
}

extern "C" LONG WINAPI GetMessageTime(void) {
    return static_cast<LONG>(TheDeliveredMessage().time);
}

extern "C" DWORD WINAPI GetMessagePos(void) {
    const POINT cursor = TheDeliveredMessage().cursor;
    return LowWord(cursor.x) | (LowWord(cursor.y) << 16);
}

namespace win32_control {

LRESULT DefaultProcessingResult(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // FNV-1a over the four words: each argument, and where it stands, changes the result.
    const uint32_t words[] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)), message,
                              static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam)};
    uint32_t result = 0x811C9DC5u;
    for (uint32_t word : words) {
        result = (result ^ word) * 0x01000193u;
    }
    return static_cast<LRESULT>(result != 0 ? result : 1);
}

void SetDeliveredMessage(DWORD time, POINT cursor) {
    TheDeliveredMessage() = {time, cursor};
}

}  // namespace win32_control
