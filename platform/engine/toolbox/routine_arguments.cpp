#include "platform/engine/toolbox/routine_arguments.h"

#include <algorithm>
#include <limits>

namespace engine {
namespace {

template <typename Record, typename Finder>
Record* LiveArgument(RoutineCall& call, const void* handle, Finder find, OSErr notLive) {
    if (call.Failed()) {
        return nullptr;
    }
    Record* record = find(handle);
    if (record == nullptr) {
        call.Fail(notLive);
    }
    return record;
}

}  // namespace

TrackRecord* TrackArgument(RoutineCall& call, Track track) {
    return LiveArgument<TrackRecord>(call, track, FindLiveTrack, invalidTrack);
}

MediaRecord* MediaArgument(RoutineCall& call, Media media) {
    return LiveArgument<MediaRecord>(call, media, FindLiveMedia, invalidMedia);
}

UserDataRecord* UserDataArgument(RoutineCall& call, UserData userData) {
    return LiveArgument<UserDataRecord>(call, userData, FindLiveUserData, paramErr);
}

HandleRecord* HandleArgument(RoutineCall& call, Handle handle) {
    const OSErr notLive = handle == nullptr ? OSErr{nilHandleErr} : OSErr{paramErr};
    return LiveArgument<HandleRecord>(call, handle, FindLiveHandle, notLive);
}

TimeValue AsTimeValue(int64_t time) {
    return static_cast<TimeValue>(std::clamp<int64_t>(time, std::numeric_limits<TimeValue>::min(),
                                                      std::numeric_limits<TimeValue>::max()));
}

}  // namespace engine
