// The Movie Toolbox's error routines. They read or clear the error state, so they leave the last
// result as it is, except when a test makes one of them fail.
#include "platform/engine/base/error_state.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/routine_call.h"

using engine::LeavesErrorState;
using engine::RoutineCall;

extern "C" OSErr GetMoviesError(void) {
    RoutineCall call(LeavesErrorState{}, "GetMoviesError");
    return call.Failed() ? call.Result() : engine::LastResult();
}

extern "C" OSErr GetMoviesStickyError(void) {
    RoutineCall call(LeavesErrorState{}, "GetMoviesStickyError");
    return call.Failed() ? call.Result() : engine::StickyResult();
}

extern "C" void ClearMoviesStickyError(void) {
    RoutineCall call(LeavesErrorState{}, "ClearMoviesStickyError");
    if (!call.Failed()) {
        engine::ClearStickyResult();
    }
}
