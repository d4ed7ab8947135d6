#include "platform/engine/base/error_state.h"

namespace engine {
namespace {

struct ErrorState {
    OSErr last = noErr;
    OSErr sticky = noErr;
};

ErrorState& TheErrorState() {
    static ErrorState state;
    return state;
}

}  // namespace

void ReportResult(OSErr result) {
    ErrorState& state = TheErrorState();
    state.last = result;
    if (state.sticky == noErr) {
        state.sticky = result;
    }
}

OSErr LastResult() {
    return TheErrorState().last;
}

OSErr StickyResult() {
    return TheErrorState().sticky;
}

void ClearStickyResult() {
    TheErrorState().sticky = noErr;
}

}  // namespace engine
