// Movie Toolbox routines on a movie's time base: its current time and rate.
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/model/time_base.h"
#include "platform/engine/sound/sound_playback.h"
#include "platform/engine/toolbox/routine_arguments.h"

using engine::MovieArgument;
using engine::RoutineCall;

extern "C" TimeValue GetMovieTime(Movie movie, TimeRecord* currentTime) {
    RoutineCall call("GetMovieTime", movie, currentTime);
    MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return 0;
    }
    const int64_t now = engine::MovieCurrentTime(*record);
    if (currentTime != nullptr) {
        const uint64_t bits = static_cast<uint64_t>(now);
        currentTime->value.hi = static_cast<int32_t>(bits >> 32);
        currentTime->value.lo = static_cast<uint32_t>(bits);
        currentTime->scale = record->timeScale;
        // The time base is part of its movie; the handle is its address.
        currentTime->base = reinterpret_cast<TimeBase>(&record->timeBase);
    }
    return engine::AsTimeValue(now);
}

extern "C" void SetMovieTimeValue(Movie movie, TimeValue newTime) {
    RoutineCall call("SetMovieTimeValue", movie, newTime);
    if (MovieRecord* record = MovieArgument(call, movie)) {
        engine::SetMovieCurrentTime(*record, newTime);
    }
}

extern "C" Fixed GetMovieRate(Movie movie) {
    RoutineCall call("GetMovieRate", movie);
    const MovieRecord* record = MovieArgument(call, movie);
    return record == nullptr ? 0 : record->timeBase.Rate();
}

extern "C" void SetMovieRate(Movie movie, Fixed rate) {
    RoutineCall call("SetMovieRate", movie, rate);
    if (MovieRecord* record = MovieArgument(call, movie)) {
        engine::SetMovieTimeBaseRate(*record, rate);
        engine::ServiceSound();
    }
}
