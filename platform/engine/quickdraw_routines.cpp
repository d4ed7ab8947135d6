// QuickDraw's port routines. The engine reports their results through GetMoviesError like every
// other routine it implements.
#include "platform/engine/movie_toolbox.h"
#include "platform/engine/ports.h"
#include "platform/engine/routine_call.h"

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
