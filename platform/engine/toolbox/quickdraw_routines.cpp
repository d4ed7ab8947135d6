// QuickDraw's port routines. The engine reports their results through GetMoviesError like every
// other routine it implements.
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/routine_call.h"
#include "platform/engine/quickdraw/ports.h"

using engine::RoutineCall;

extern "C" void GetPort(GrafPtr* port) {
    RoutineCall call("GetPort", port);
    if (port == nullptr) {
        if (!call.Failed()) {
            call.Fail(paramErr);
        }
        return;
    }
    *port = call.Failed() ? nullptr : engine::CurrentPort();
}

extern "C" void MacSetPort(GrafPtr port) {
    RoutineCall call("MacSetPort", port);
    if (!call.Failed() && !engine::SetCurrentPort(port)) {
        call.Fail(paramErr);
    }
}
