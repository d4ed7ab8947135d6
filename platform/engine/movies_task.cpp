// MoviesTask: the pass in which QuickTime draws. Movie time does not depend on it: the time base
// computes the current time from its clock whenever it is asked.
#include "platform/engine/movies.h"
#include "platform/engine/routine_call.h"

using engine::RoutineCall;

extern "C" void MoviesTask(Movie movie, int32_t maxMilliSecToUse) {
    RoutineCall call("MoviesTask", movie, maxMilliSecToUse);
    // A null movie means every active movie. Movies have nothing to draw into until they are
    // given a graphics world, which is where drawing starts.
    if (movie != nullptr) {
        (void)engine::MovieArgument(call, movie);
    }
}
