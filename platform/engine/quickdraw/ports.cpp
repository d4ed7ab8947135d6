#include "platform/engine/quickdraw/ports.h"

#include "platform/engine/base/live_registry.h"

namespace engine {
namespace {

// QuickDraw's marks of a colour port and its copy pen mode.
constexpr int16_t kColourPortVersion = static_cast<int16_t>(0xC000);
constexpr int16_t kPatternCopyMode = 8;
constexpr uint16_t kFullIntensity = 0xFFFF;

struct PortState {
    LiveRegistry<PortHolder> livePorts;
    CGrafPtr currentPort = nullptr;
};

// Never destroyed, so that a port disposed of while the process exits still finds it.
PortState& ThePortState() {
    static auto* state = new PortState;
    return *state;
}

}  // namespace

PortHolder::PortHolder(const Rect& bounds) {
    port_.portVersion = kColourPortVersion;
    port_.portRect = bounds;
    port_.rgbBkColor = {kFullIntensity, kFullIntensity, kFullIntensity};
    port_.pnSize = {1, 1};
    port_.pnMode = kPatternCopyMode;
}

CGrafPtr RegisterPort(std::unique_ptr<PortHolder> holder) {
    CGrafPtr port = holder->Port();
    ThePortState().livePorts.Adopt(port, std::move(holder));
    return port;
}

std::unique_ptr<PortHolder> UnregisterPort(const void* port) {
    PortState& state = ThePortState();
    std::unique_ptr<PortHolder> holder = state.livePorts.Release(port);
    // No current port is better than one that points at a disposed record.
    if (holder != nullptr && state.currentPort == port) {
        state.currentPort = nullptr;
    }
    return holder;
}

PortHolder* FindLivePort(const void* port) {
    return ThePortState().livePorts.Find(port);
}

bool IsLivePort(const void* port) {
    return FindLivePort(port) != nullptr;
}

std::size_t LivePortCount() {
    return ThePortState().livePorts.Count();
}

CGrafPtr CurrentPort() {
    return ThePortState().currentPort;
}

bool SetCurrentPort(const void* port) {
    if (port == nullptr) {
        ThePortState().currentPort = nullptr;
        return true;
    }
    PortHolder* holder = FindLivePort(port);
    if (holder == nullptr) {
        return false;
    }
    ThePortState().currentPort = holder->Port();
    return true;
}

}  // namespace engine
