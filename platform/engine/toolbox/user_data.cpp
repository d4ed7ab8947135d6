// Movie Toolbox routines on user data: ordered lists of items, each a type and its bytes, kept
// for a movie (moov/udta) and for each track (trak/udta). Items of one type count from 1; an
// index of 0 means the first, as 1 does. Every change sets the movie's changed flag.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/toolbox/routine_arguments.h"

using engine::HandleArgument;
using engine::HandleRecord;
using engine::RoutineCall;
using engine::UserDataArgument;
using engine::UserDataItem;

namespace {

// The position in the list of the `index`th item of `type` (0 and 1 both the first), or none.
std::vector<UserDataItem>::iterator FindItem(UserDataRecord& userData, OSType type, int32_t index) {
    const int32_t wanted = std::max(index, int32_t{1});
    if (index < 0) {
        return userData.items.end();
    }
    int32_t seen = 0;
    return std::find_if(
        userData.items.begin(), userData.items.end(),
        [&](const UserDataItem& item) { return item.type == type && ++seen == wanted; });
}

void MarkChanged(UserDataRecord& userData) {
    if (userData.movie != nullptr) {
        userData.movie->changed = true;
    }
}

}  // namespace

extern "C" UserData GetMovieUserData(Movie movie) {
    RoutineCall call("GetMovieUserData", movie);
    MovieRecord* record = engine::MovieArgument(call, movie);
    return record == nullptr ? nullptr : record->userData.get();
}

extern "C" UserData GetTrackUserData(Track track) {
    RoutineCall call("GetTrackUserData", track);
    TrackRecord* record = engine::TrackArgument(call, track);
    return record == nullptr ? nullptr : record->userData.get();
}

extern "C" OSErr GetUserDataItem(UserData userData, void* data, int32_t size, OSType udType,
                                 int32_t index) {
    RoutineCall call("GetUserDataItem", userData, data, size, udType, index);
    UserDataRecord* record = UserDataArgument(call, userData);
    if (record == nullptr) {
        return call.Result();
    }
    if (size < 0 || (data == nullptr && size > 0)) {
        return call.Finish(paramErr);
    }
    const auto item = FindItem(*record, udType, index);
    if (item == record->items.end()) {
        return call.Finish(userDataItemNotFound);
    }
    // As many bytes as both the item and the buffer hold.
    const std::size_t count = std::min(item->bytes.size(), static_cast<std::size_t>(size));
    if (count != 0) {
        std::memcpy(data, item->bytes.data(), count);
    }
    return noErr;
}

extern "C" OSErr SetUserDataItem(UserData userData, void* data, int32_t size, OSType udType,
                                 int32_t index) {
    RoutineCall call("SetUserDataItem", userData, data, size, udType, index);
    UserDataRecord* record = UserDataArgument(call, userData);
    if (record == nullptr) {
        return call.Result();
    }
    if (size < 0 || (data == nullptr && size > 0) || index < 0) {
        return call.Finish(paramErr);
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    try {
        const auto item = FindItem(*record, udType, index);
        if (item != record->items.end()) {
            item->bytes.assign(bytes, bytes + size);
        } else if (index <= 1) {
            record->items.push_back({udType, std::vector<uint8_t>(bytes, bytes + size)});
        } else {
            return call.Finish(userDataItemNotFound);
        }
    } catch (const std::bad_alloc&) {
        return call.Finish(memFullErr);
    }
    MarkChanged(*record);
    return noErr;
}

extern "C" OSErr AddUserData(UserData userData, Handle data, OSType udType) {
    RoutineCall call("AddUserData", userData, data, udType);
    UserDataRecord* record = UserDataArgument(call, userData);
    const HandleRecord* handle = record == nullptr ? nullptr : HandleArgument(call, data);
    if (handle == nullptr) {
        return call.Result();
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(handle->Bytes());
    try {
        record->items.push_back({udType, std::vector<uint8_t>(bytes, bytes + handle->Size())});
    } catch (const std::bad_alloc&) {
        return call.Finish(memFullErr);
    }
    MarkChanged(*record);
    return noErr;
}

extern "C" OSErr GetUserData(UserData userData, Handle data, OSType udType, int32_t index) {
    RoutineCall call("GetUserData", userData, data, udType, index);
    UserDataRecord* record = UserDataArgument(call, userData);
    HandleRecord* handle = record == nullptr ? nullptr : HandleArgument(call, data);
    if (handle == nullptr) {
        return call.Result();
    }
    const auto item = FindItem(*record, udType, index);
    if (item == record->items.end()) {
        return call.Finish(userDataItemNotFound);
    }
    try {
        handle->Assign(item->bytes.data(), item->bytes.size());
    } catch (const std::bad_alloc&) {
        return call.Finish(memFullErr);
    }
    return noErr;
}

extern "C" int16_t CountUserDataType(UserData userData, OSType udType) {
    RoutineCall call("CountUserDataType", userData, udType);
    const UserDataRecord* record = UserDataArgument(call, userData);
    if (record == nullptr) {
        return 0;
    }
    const auto count =
        std::count_if(record->items.begin(), record->items.end(),
                      [udType](const UserDataItem& item) { return item.type == udType; });
    return static_cast<int16_t>(
        std::min<std::ptrdiff_t>(count, std::numeric_limits<int16_t>::max()));
}

extern "C" OSErr RemoveUserData(UserData userData, OSType udType, int32_t index) {
    RoutineCall call("RemoveUserData", userData, udType, index);
    UserDataRecord* record = UserDataArgument(call, userData);
    if (record == nullptr) {
        return call.Result();
    }
    // Removal counts from 1 only: index 0 names no item.
    const auto item = index >= 1 ? FindItem(*record, udType, index) : record->items.end();
    if (item == record->items.end()) {
        return call.Finish(userDataItemNotFound);
    }
    record->items.erase(item);
    MarkChanged(*record);
    return noErr;
}

extern "C" OSType GetNextUserDataType(UserData userData, OSType udType) {
    RoutineCall call("GetNextUserDataType", userData, udType);
    const UserDataRecord* record = UserDataArgument(call, userData);
    if (record == nullptr) {
        return 0;
    }
    // The types in the order they first appear; 0 asks for the first.
    std::vector<OSType> types;
    try {
        for (const UserDataItem& item : record->items) {
            if (std::find(types.begin(), types.end(), item.type) == types.end()) {
                types.push_back(item.type);
            }
        }
    } catch (const std::bad_alloc&) {
        call.Fail(memFullErr);
        return 0;
    }
    if (udType == 0) {
        return types.empty() ? 0 : types.front();
    }
    const auto found = std::find(types.begin(), types.end(), udType);
    return found == types.end() || found + 1 == types.end() ? 0 : *(found + 1);
}
