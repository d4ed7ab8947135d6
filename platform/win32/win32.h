// The few Windows routines and types that the plugin, the engine and the host use. A Windows build
// takes them from the toolchain's own headers; elsewhere the win32 library provides them, one
// instance per process, so that a block allocated by one part can be freed by another.
#pragma once

#if defined(_WIN32)

#include <windows.h>

#else

#include <cstdint>

#if defined(__i386__)
#define WINAPI __attribute__((stdcall))
#else
#define WINAPI
#endif
#define CALLBACK WINAPI
#define WIN32_EXPORT __attribute__((visibility("default")))

extern "C" {

typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef int BOOL;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t SIZE_T;
typedef void* HGLOBAL;
typedef void* LPVOID;
typedef struct HWND__* HWND;

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// The header of a packed DIB, as GetDIBFromPICT makes them and REALBuildPictureFromDIB takes them.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER");

enum : UINT {
    GMEM_FIXED = 0x0000,
    GMEM_MOVEABLE = 0x0002,
    GMEM_ZEROINIT = 0x0040,
    GPTR = GMEM_FIXED | GMEM_ZEROINIT,
};

// A block from the global heap, or null when none can be had. GMEM_FIXED blocks are their own
// handle.
WIN32_EXPORT HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
// Frees a block from GlobalAlloc: null on success, the handle itself when it was not a live block.
WIN32_EXPORT HGLOBAL WINAPI GlobalFree(HGLOBAL block);
WIN32_EXPORT LPVOID WINAPI GlobalLock(HGLOBAL block);
WIN32_EXPORT BOOL WINAPI GlobalUnlock(HGLOBAL block);
// The block's size in bytes, 0 for a handle that is not a live block.
WIN32_EXPORT SIZE_T WINAPI GlobalSize(HGLOBAL block);

// Default processing of a window message: nothing is done here, and the result is
// win32_control::DefaultProcessingResult of the arguments, never 0.
WIN32_EXPORT LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The time of the message being delivered on this thread, in milliseconds; 0 when none is.
WIN32_EXPORT LONG WINAPI GetMessageTime(void);
// The cursor position of the message being delivered: x in the low word, y in the high word, each
// a signed 16-bit screen coordinate.
WIN32_EXPORT DWORD WINAPI GetMessagePos(void);

}  // extern "C"

static_assert(sizeof(MSG) == 28 || sizeof(void*) != 4, "MSG is 28 bytes on 32-bit Windows");

#endif
