// Movie Toolbox routines on tracks: making and disposing of them, and reading what they hold.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/toolbox/routine_arguments.h"

using engine::MovieArgument;
using engine::RoutineCall;
using engine::TrackArgument;

namespace engine {

uint32_t TakeTrackID(MovieRecord& movie) {
    uint32_t id = movie.nextTrackID;
    for (const auto& track : movie.tracks) {
        id = std::max(id, track->id == UINT32_MAX ? 0 : track->id + 1);
    }
    movie.nextTrackID = id == UINT32_MAX ? 0 : id + 1;
    return id;
}

}  // namespace engine

extern "C" Track NewMovieTrack(Movie movie, Fixed width, Fixed height, int16_t trackVolume) {
    RoutineCall call("NewMovieTrack", movie, width, height, trackVolume);
    MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return nullptr;
    }
    if (record->nextTrackID == 0 || record->tracks.size() >= 0xFFFF) {
        call.Fail(paramErr);
        return nullptr;
    }
    try {
        record->tracks.reserve(record->tracks.size() + 1);
        auto track = std::make_unique<TrackRecord>(record, engine::TakeTrackID(*record));
        track->width = width;
        track->height = height;
        track->volume = trackVolume;
        track->creationTime = track->modificationTime = engine::CurrentMacintoshTime();
        record->tracks.push_back(std::move(track));
    } catch (const std::bad_alloc&) {
        call.Fail(memFullErr);
        return nullptr;
    }
    record->changed = true;
    return record->tracks.back().get();
}

extern "C" void DisposeMovieTrack(Track track) {
    RoutineCall call("DisposeMovieTrack", track);
    TrackRecord* record = TrackArgument(call, track);
    if (record == nullptr) {
        return;
    }
    MovieRecord& movie = *record->movie;
    const auto found = std::find_if(movie.tracks.begin(), movie.tracks.end(),
                                    [record](const auto& held) { return held.get() == record; });
    if (found != movie.tracks.end()) {
        movie.tracks.erase(found);
        movie.changed = true;
    }
}

extern "C" void SetTrackEnabled(Track track, Boolean isEnabled) {
    RoutineCall call("SetTrackEnabled", track, isEnabled);
    if (TrackRecord* record = TrackArgument(call, track)) {
        const uint32_t flags = isEnabled ? record->flags | engine::kTrackEnabled
                                         : record->flags & ~uint32_t{engine::kTrackEnabled};
        engine::SetSavedValue(*record->movie, record->flags, flags);
    }
}

extern "C" Boolean GetTrackEnabled(Track track) {
    RoutineCall call("GetTrackEnabled", track);
    const TrackRecord* record = TrackArgument(call, track);
    return record != nullptr && (record->flags & engine::kTrackEnabled) != 0;
}

extern "C" int32_t GetMovieTrackCount(Movie movie) {
    RoutineCall call("GetMovieTrackCount", movie);
    const MovieRecord* record = MovieArgument(call, movie);
    return record == nullptr ? 0 : static_cast<int32_t>(record->tracks.size());
}

extern "C" Track GetMovieIndTrack(Movie movie, int32_t index) {
    RoutineCall call("GetMovieIndTrack", movie, index);
    const MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return nullptr;
    }
    if (index < 1 || static_cast<std::size_t>(index) > record->tracks.size()) {
        call.Fail(badTrackIndex);
        return nullptr;
    }
    return record->tracks[static_cast<std::size_t>(index) - 1].get();
}

extern "C" Track GetMovieTrack(Movie movie, int32_t trackID) {
    RoutineCall call("GetMovieTrack", movie, trackID);
    const MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return nullptr;
    }
    TrackRecord* track =
        trackID > 0 ? engine::FindTrackByID(*record, static_cast<uint32_t>(trackID)) : nullptr;
    if (track == nullptr) {
        call.Fail(trackIDNotFound);
    }
    return track;
}

extern "C" int32_t GetTrackID(Track track) {
    RoutineCall call("GetTrackID", track);
    const TrackRecord* record = TrackArgument(call, track);
    return record == nullptr ? 0 : static_cast<int32_t>(record->id);
}

extern "C" Movie GetTrackMovie(Track track) {
    RoutineCall call("GetTrackMovie", track);
    const TrackRecord* record = TrackArgument(call, track);
    return record == nullptr ? nullptr : record->movie;
}

extern "C" Media GetTrackMedia(Track track) {
    RoutineCall call("GetTrackMedia", track);
    const TrackRecord* record = TrackArgument(call, track);
    return record == nullptr ? nullptr : record->media.get();
}

extern "C" TimeValue GetTrackDuration(Track track) {
    RoutineCall call("GetTrackDuration", track);
    const TrackRecord* record = TrackArgument(call, track);
    return record == nullptr ? 0 : engine::AsTimeValue(record->Duration());
}

extern "C" int16_t GetTrackLayer(Track track) {
    RoutineCall call("GetTrackLayer", track);
    const TrackRecord* record = TrackArgument(call, track);
    return record == nullptr ? 0 : record->layer;
}

extern "C" void SetTrackLayer(Track track, int16_t layer) {
    RoutineCall call("SetTrackLayer", track, layer);
    if (TrackRecord* record = TrackArgument(call, track)) {
        engine::SetSavedValue(*record->movie, record->layer, layer);
    }
}

extern "C" int16_t GetTrackVolume(Track track) {
    RoutineCall call("GetTrackVolume", track);
    const TrackRecord* record = TrackArgument(call, track);
    return record == nullptr ? 0 : record->volume;
}

extern "C" void GetTrackDimensions(Track track, Fixed* width, Fixed* height) {
    RoutineCall call("GetTrackDimensions", track, width, height);
    const TrackRecord* record = TrackArgument(call, track);
    if (width != nullptr) {
        *width = record == nullptr ? 0 : record->width;
    }
    if (height != nullptr) {
        *height = record == nullptr ? 0 : record->height;
    }
}

extern "C" int32_t GetTrackEditCount(Track track) {
    RoutineCall call("GetTrackEditCount", track);
    const TrackRecord* record = TrackArgument(call, track);
    return record == nullptr ? 0 : static_cast<int32_t>(record->edits.size());
}

extern "C" Track GetMovieIndTrackType(Movie movie, int32_t index, OSType trackType, int32_t flags) {
    RoutineCall call("GetMovieIndTrackType", movie, index, trackType, flags);
    const MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return nullptr;
    }
    const bool byMediaType = (flags & movieTrackMediaType) != 0;
    const bool byCharacteristic = (flags & movieTrackCharacteristic) != 0;
    if (byMediaType == byCharacteristic) {
        call.Fail(paramErr);
        return nullptr;
    }
    if (index < 1) {
        call.Fail(badTrackIndex);
        return nullptr;
    }
    const bool enabledOnly = (flags & movieTrackEnabledOnly) != 0;
    int32_t matched = 0;
    for (const auto& track : record->tracks) {
        if (track->media == nullptr ||
            (enabledOnly && (track->flags & engine::kTrackEnabled) == 0)) {
            continue;
        }
        const OSType mediaType = track->media->handlerType;
        const bool matches =
            byMediaType                              ? mediaType == trackType
            : trackType == VisualMediaCharacteristic ? engine::IsVisualMediaType(mediaType)
            : trackType == AudioMediaCharacteristic  ? engine::IsAudibleMediaType(mediaType)
                                                     : false;
        if (matches && ++matched == index) {
            return track.get();
        }
    }
    return nullptr;
}
