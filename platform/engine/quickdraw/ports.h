// The engine's graphics ports: the port records it made (offscreen graphics worlds, windows'
// ports), the set of live ones, and the current port.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/engine/base/retired_addresses.h"
#include "quicktime/quicktime.h"

namespace engine {

// Owns one port record, handed out by its address. Graphics worlds and window ports derive from
// it to own what they draw into. A disposed port's address is never given to another.
class PortHolder : public RetiredAddresses {
  public:
    // A colour port on `bounds`, black on white, with a one-pixel pen.
    explicit PortHolder(const Rect& bounds);
    virtual ~PortHolder() = default;
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    [[nodiscard]] CGrafPtr Port() { return &port_; }

  private:
    CGrafPort port_{};
};

// Adds the port to the live set and gives its address; throws std::bad_alloc when the set cannot
// grow (the holder is then destroyed).
[[nodiscard]] CGrafPtr RegisterPort(std::unique_ptr<PortHolder> holder);
// Takes the port out of the live set, and out of being the current port, giving its holder back;
// null when it is not live.
[[nodiscard]] std::unique_ptr<PortHolder> UnregisterPort(const void* port);
// The holder of the live port at that address, or null.
[[nodiscard]] PortHolder* FindLivePort(const void* port);
[[nodiscard]] bool IsLivePort(const void* port);
[[nodiscard]] std::size_t LivePortCount();

// The current port, null when there is none.
[[nodiscard]] CGrafPtr CurrentPort();
// Makes a live port, or none (null), the current port; false, changing nothing, for a port that
// is not live.
[[nodiscard]] bool SetCurrentPort(const void* port);

}  // namespace engine
