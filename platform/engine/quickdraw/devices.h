// Graphics devices: the screens, in a configurable list with one main screen, and the offscreen
// devices of graphics worlds. A GDHandle is the address of a device's master pointer.
#pragma once

#include <memory>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/retired_addresses.h"

#pragma pack(push, 2)
// QuickDraw's device record.
struct GDevice {
    int16_t gdRefNum;
    int16_t gdID;
    int16_t gdType;
    Handle gdITable;
    int16_t gdResPref;
    void* gdSearchProc;
    void* gdCompProc;
    int16_t gdFlags;
    PixMapHandle gdPMap;
    int32_t gdRefCon;
    GDHandle gdNextGD;
    Rect gdRect;
    int32_t gdMode;
    int16_t gdCCBytes;
    int16_t gdCCDepth;
    Handle gdCCXData;
    Handle gdCCXMask;
    Handle gdExt;
};
#pragma pack(pop)
static_assert(sizeof(GDevice) == 62, "GDevice");

namespace engine {

// The bits of gdFlags that TestDeviceAttribute reads.
enum DeviceAttribute : int16_t {
    kMainScreen = 11,
    kScreenDevice = 13,
    kScreenActive = 15,
};

// One device record and its master pointer, owned by the screen list or by a graphics world.
class DeviceHolder : public RetiredAddresses {
  public:
    DeviceHolder(const Rect& bounds, int16_t flags);
    DeviceHolder(const DeviceHolder&) = delete;
    DeviceHolder& operator=(const DeviceHolder&) = delete;

    [[nodiscard]] GDHandle Handle() { return &master_; }
    [[nodiscard]] GDevice& Device() { return device_; }

  private:
    GDevice device_{};
    GDPtr master_ = &device_;
};

// Makes a device live; its handle from then on is accepted by the device routines.
[[nodiscard]] GDHandle RegisterDevice(std::unique_ptr<DeviceHolder> holder);
[[nodiscard]] std::unique_ptr<DeviceHolder> UnregisterDevice(const void* device);
[[nodiscard]] DeviceHolder* FindLiveDevice(const void* device);

// The screens, first to last (GetDeviceList order); the main screen among them.
[[nodiscard]] GDHandle FirstScreen();
[[nodiscard]] GDHandle MainScreen();
[[nodiscard]] bool IsScreen(const void* device);

// The current device: the main screen until SetGWorld names another.
[[nodiscard]] GDHandle CurrentDevice();
void SetCurrentDevice(GDHandle device);

}  // namespace engine
