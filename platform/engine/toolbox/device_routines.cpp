// QuickDraw's device list: the screens, and the attributes of any device.
#include "platform/engine/base/routine_call.h"
#include "platform/engine/quickdraw/devices.h"

using engine::RoutineCall;

extern "C" GDHandle GetDeviceList(void) {
    RoutineCall call("GetDeviceList");
    return call.Failed() ? nullptr : engine::FirstScreen();
}

extern "C" GDHandle GetMainDevice(void) {
    RoutineCall call("GetMainDevice");
    return call.Failed() ? nullptr : engine::MainScreen();
}

extern "C" GDHandle GetNextDevice(GDHandle device) {
    RoutineCall call("GetNextDevice", device);
    if (call.Failed()) {
        return nullptr;
    }
    engine::DeviceHolder* holder = engine::FindLiveDevice(device);
    if (holder == nullptr) {
        call.Fail(paramErr);
        return nullptr;
    }
    return holder->Device().gdNextGD;
}

extern "C" Boolean TestDeviceAttribute(GDHandle device, int16_t attribute) {
    RoutineCall call("TestDeviceAttribute", device, attribute);
    if (call.Failed()) {
        return 0;
    }
    engine::DeviceHolder* holder = engine::FindLiveDevice(device);
    if (holder == nullptr || attribute < 0 || attribute > 15) {
        call.Fail(paramErr);
        return 0;
    }
    return (holder->Device().gdFlags >> attribute) & 1 ? 1 : 0;
}
