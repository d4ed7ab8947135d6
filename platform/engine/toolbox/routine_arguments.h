// A routine's track, media, user-data and handle arguments: the live record, or null once the
// call has failed. A handle that is not live fails the call with the error that fits it, and is
// never dereferenced.
#pragma once

#include "platform/engine/base/handles.h"
#include "platform/engine/base/routine_call.h"
#include "platform/engine/model/movie_model.h"

namespace engine {

// invalidTrack for a track that is not live.
[[nodiscard]] TrackRecord* TrackArgument(RoutineCall& call, Track track);
// invalidMedia for a media that is not live.
[[nodiscard]] MediaRecord* MediaArgument(RoutineCall& call, Media media);
// paramErr for user data that is not live.
[[nodiscard]] UserDataRecord* UserDataArgument(RoutineCall& call, UserData userData);
// nilHandleErr for a null handle, paramErr for one that is not live.
[[nodiscard]] HandleRecord* HandleArgument(RoutineCall& call, Handle handle);

// A 64-bit time as a TimeValue, pinned to its range.
[[nodiscard]] TimeValue AsTimeValue(int64_t time);

}  // namespace engine
