#include "platform/engine/devices.h"

#include <vector>

#include "platform/engine/live_registry.h"

namespace engine {
namespace {

constexpr Rect kMainScreenBounds = {0, 0, 768, 1024};
constexpr int16_t kPixelDepth = 32;

int16_t FlagBit(DeviceAttribute attribute) {
    return static_cast<int16_t>(1u << attribute);
}

struct DeviceState {
    LiveRegistry<DeviceHolder> liveDevices;
    std::vector<GDHandle> screens;
    GDHandle mainScreen = nullptr;
    GDHandle currentDevice = nullptr;

    DeviceState() {
        const int16_t flags = static_cast<int16_t>(FlagBit(kMainScreen) | FlagBit(kScreenDevice) |
                                                   FlagBit(kScreenActive));
        mainScreen = RegisterIn(std::make_unique<DeviceHolder>(kMainScreenBounds, flags));
        screens.push_back(mainScreen);
        currentDevice = mainScreen;
    }

    GDHandle RegisterIn(std::unique_ptr<DeviceHolder> holder) {
        GDHandle handle = holder->Handle();
        liveDevices.Adopt(handle, std::move(holder));
        return handle;
    }
};

// Never destroyed, so that a device disposed of while the process exits still finds it.
DeviceState& TheDeviceState() {
    static auto* state = new DeviceState;
    return *state;
}

}  // namespace

DeviceHolder::DeviceHolder(const Rect& bounds, int16_t flags) {
    device_.gdFlags = flags;
    device_.gdRect = bounds;
    device_.gdCCDepth = kPixelDepth;
}

GDHandle RegisterDevice(std::unique_ptr<DeviceHolder> holder) {
    return TheDeviceState().RegisterIn(std::move(holder));
}

std::unique_ptr<DeviceHolder> UnregisterDevice(const void* device) {
    DeviceState& state = TheDeviceState();
    std::unique_ptr<DeviceHolder> holder = state.liveDevices.Release(device);
    if (holder != nullptr && state.currentDevice == device) {
        state.currentDevice = state.mainScreen;
    }
    return holder;
}

DeviceHolder* FindLiveDevice(const void* device) {
    return TheDeviceState().liveDevices.Find(device);
}

GDHandle FirstScreen() {
    const DeviceState& state = TheDeviceState();
    return state.screens.empty() ? nullptr : state.screens.front();
}

GDHandle MainScreen() {
    return TheDeviceState().mainScreen;
}

GDHandle CurrentDevice() {
    return TheDeviceState().currentDevice;
}

void SetCurrentDevice(GDHandle device) {
    TheDeviceState().currentDevice = device != nullptr ? device : MainScreen();
}

}  // namespace engine
