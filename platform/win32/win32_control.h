// For tests only: controls and observations of the Windows layer: its global heap, the message
// being delivered, and what default processing gives.
#pragma once

#include <cstddef>

#include "platform/win32/win32.h"

namespace win32_control {

// After `after` more successful calls, the next `count` calls of GlobalAlloc fail (give null);
// a count of 0 cancels.
WIN32_EXPORT void FailNextAllocations(int count, int after = 0);
// How many GlobalAlloc blocks are live now.
WIN32_EXPORT std::size_t LiveBlockCount();
// Whether the handle is a live GlobalAlloc block.
WIN32_EXPORT bool IsLiveBlock(HGLOBAL block);
// How many GlobalFree calls were given a handle that was not a live block.
WIN32_EXPORT std::size_t BadFreeCount();

// The time and cursor position that GetMessageTime and GetMessagePos report on this thread from
// now on, as while Windows delivers a message with them.
WIN32_EXPORT void SetDeliveredMessage(DWORD time, POINT cursor);

// What DefWindowProcW gives for these arguments: never 0, and changed by each argument, so that
// a test sees whether a window procedure left a message to default processing, and unchanged.
WIN32_EXPORT LRESULT DefaultProcessingResult(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam);

}  // namespace win32_control
