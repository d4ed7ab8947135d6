// "RuntimeRaiseException": the host records what was raised. It keeps a snapshot, not the
// object, so a raise leaves every reference count as it was.
#include <string>

#include "platform/studio/host_state.h"

namespace studio {

namespace entry {

void RaiseException(Host::State& host, void* exception) {
    if (exception == nullptr) {
        host.Fault("RuntimeRaiseException: nil exception");
        return;
    }
    Object* found = host.FindObject(exception, "RuntimeRaiseException");
    if (found == nullptr) {
        return;
    }
    RaisedException snapshot;
    snapshot.className = found->className;
    auto message = found->properties.find("Message");
    if (message != found->properties.end()) {
        snapshot.message = Utf8Text(message->second.string);
    }
    auto number = found->properties.find("ErrorNumber");
    if (number != found->properties.end()) {
        snapshot.errorNumber = number->second.integer;
    }
    host.raised.push_back(std::move(snapshot));
}

}  // namespace entry
}  // namespace studio
