#include "platform/engine/quickdraw/devices.h"

#include <algorithm>
#include <vector>

#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/live_registry.h"

namespace engine {
namespace {

constexpr Rect kMainScreenBounds = {0, 0, 768, 1024};
constexpr int16_t kPixelDepth = 32;

int FlagBit(DeviceAttribute attribute) {
    return 1 << attribute;
}

struct DeviceState {
    LiveRegistry<DeviceHolder> liveDevices;
    std::vector<GDHandle> screens;
    GDHandle mainScreen = nullptr;
    GDHandle currentDevice = nullptr;

    DeviceState() { MakeScreens(DefaultScreens()); }

    GDHandle RegisterIn(std::unique_ptr<DeviceHolder> holder) {
        GDHandle handle = holder->Handle();
        liveDevices.Adopt(handle, std::move(holder));
        return handle;
    }

    void MakeScreens(const std::vector<engine_control::ScreenConfig>& configs) {
        const bool currentIsScreen =
            std::find(screens.begin(), screens.end(), currentDevice) != screens.end();
        for (GDHandle screen : screens) {
            (void)liveDevices.Release(screen);
        }
        screens.clear();
        mainScreen = nullptr;
        GDHandle previous = nullptr;
        for (const engine_control::ScreenConfig& config : configs) {
            // One main screen only: the first one marked so.
            const bool main = config.main && mainScreen == nullptr;
            GDHandle screen = RegisterIn(
                std::make_unique<DeviceHolder>(config.bounds, ScreenFlags(main, config.active)));
            if (previous != nullptr) {
                (*previous)->gdNextGD = screen;
            }
            previous = screen;
            screens.push_back(screen);
            if (main) {
                mainScreen = screen;
            }
        }
        if (mainScreen == nullptr && !screens.empty()) {
            mainScreen = screens.front();
            (*mainScreen)->gdFlags =
                static_cast<int16_t>((*mainScreen)->gdFlags | FlagBit(kMainScreen));
        }
        if (currentIsScreen || currentDevice == nullptr) {
            currentDevice = mainScreen;
        }
    }

    static std::vector<engine_control::ScreenConfig> DefaultScreens() {
        return {{kMainScreenBounds, true, true}};
    }

    static int16_t ScreenFlags(bool main, bool active) {
        int flags = FlagBit(kScreenDevice);
        if (main) {
            flags |= FlagBit(kMainScreen);
        }
        if (active) {
            flags |= FlagBit(kScreenActive);
        }
        return static_cast<int16_t>(flags);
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

bool IsScreen(const void* device) {
    const std::vector<GDHandle>& screens = TheDeviceState().screens;
    return std::find(screens.begin(), screens.end(), device) != screens.end();
}

}  // namespace engine

namespace engine_control {

void SetScreens(const std::vector<ScreenConfig>& screens) {
    engine::TheDeviceState().MakeScreens(screens.empty() ? engine::DeviceState::DefaultScreens()
                                                         : screens);
}

void ResetScreens() {
    SetScreens({});
}

}  // namespace engine_control
