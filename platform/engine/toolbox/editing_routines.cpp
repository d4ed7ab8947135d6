// Movie Toolbox routines that edit a whole movie through its selection: AddMovieSelection adds
// another movie's tracks in parallel, ClearMovieSelection takes the selected time out of every
// track. Each builds its result aside and changes the movie only once nothing can fail.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/routine_call.h"
#include "platform/engine/files/progress.h"
#include "platform/engine/model/editing.h"
#include "platform/engine/model/held_time.h"
#include "platform/engine/model/movies.h"

using engine::MovieArgument;
using engine::RoutineCall;

namespace {

using AddedTracks = std::vector<std::unique_ptr<TrackRecord>>;

// The whole source goes onto the destination's selection; an empty selection takes it at its
// start at the source's own pace.
engine::TimeMapping SourceOntoSelection(const MovieRecord& destination, const MovieRecord& source) {
    engine::TimeMapping mapping;
    mapping.sourceScale = source.timeScale;
    mapping.sourceLength = source.Duration();
    mapping.targetScale = destination.timeScale;
    mapping.start = destination.selectionTime;
    mapping.targetLength =
        destination.selectionDuration > 0
            ? destination.selectionDuration
            : engine::ConvertTime(mapping.sourceLength, source.timeScale, destination.timeScale);
    return mapping;
}

// Copies of the source's tracks that play something once mapped; throws std::bad_alloc.
[[nodiscard]] OSErr CopySourceTracks(MovieRecord& destination, const MovieRecord& source,
                                     const engine::TimeMapping& mapping,
                                     engine::ProgressReport& progress, AddedTracks* added) {
    // Taken now: the source may be the destination itself, which grows only at the end.
    const std::size_t count = source.tracks.size();
    for (std::size_t index = 0; index < count; ++index) {
        const TrackRecord& track = *source.tracks[index];
        std::vector<engine::EditListEntry> edits;
        if (track.media != nullptr && engine::PlaysMedia(track.edits)) {
            if (const OSErr error = engine::MapEdits(track.edits, mapping, &edits);
                error != noErr) {
                return error;
            }
        }
        if (engine::PlaysMedia(edits)) {
            added->push_back(engine::CopyTrackInto(destination, track));
            added->back()->edits.swap(edits);
        }
        if (const OSErr error = progress.Update(index + 1, count); error != noErr) {
            return error;
        }
    }
    return noErr;
}

void AdoptTracks(MovieRecord& movie, AddedTracks& added, const engine::TimeMapping& mapping) {
    engine::KeepingCurrentTime(movie, [&] {
        for (auto& track : added) {
            movie.tracks.push_back(std::move(track));
        }
    });
    // The selection covers what was added, as after a paste.
    movie.selectionDuration = std::min(mapping.targetLength, movie.Duration() - mapping.start);
    movie.changed = true;
}

}  // namespace

// Errors come through GetMoviesError, as QuickTime gives them.
extern "C" void AddMovieSelection(Movie movie, Movie source) {
    RoutineCall call("AddMovieSelection", movie, source);
    MovieRecord* destination = MovieArgument(call, movie);
    const MovieRecord* from = MovieArgument(call, source);
    if (destination == nullptr || from == nullptr) {
        return;
    }
    engine::ProgressReport progress(movie, progressOpAddMovieSelection);
    if (const OSErr error = progress.Open(); error != noErr) {
        call.Fail(error);
        return;
    }
    const engine::TimeMapping mapping = SourceOntoSelection(*destination, *from);
    if (mapping.sourceLength <= 0 || mapping.targetLength <= 0) {
        return;
    }
    // Copies take their IDs as they are made; a failure gives back the ones it took.
    const uint32_t nextTrackID = destination->nextTrackID;
    OSErr error = noErr;
    AddedTracks added;
    try {
        error = CopySourceTracks(*destination, *from, mapping, progress, &added);
        if (error == noErr) {
            destination->tracks.reserve(destination->tracks.size() + added.size());
        }
    } catch (const std::bad_alloc&) {
        error = memFullErr;
    }
    if (error != noErr) {
        destination->nextTrackID = nextTrackID;
        call.Fail(error);
        return;
    }
    if (!added.empty()) {
        AdoptTracks(*destination, added, mapping);
    }
}

extern "C" void ClearMovieSelection(Movie movie) {
    RoutineCall call("ClearMovieSelection", movie);
    MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr || record->selectionDuration <= 0) {
        return;
    }
    std::vector<std::vector<engine::EditListEntry>> edits;
    try {
        edits.reserve(record->tracks.size());
        for (const auto& track : record->tracks) {
            const TimeScale mediaScale =
                track->media != nullptr ? track->media->timeScale : record->timeScale;
            edits.push_back(track->edits);
            engine::RemoveEditSpan(edits.back(), record->selectionTime, record->selectionDuration,
                                   record->timeScale, mediaScale);
        }
    } catch (const std::bad_alloc&) {
        call.Fail(memFullErr);
        return;
    }
    engine::KeepingCurrentTime(*record, [&] {
        for (std::size_t index = 0; index < edits.size(); ++index) {
            record->tracks[index]->edits.swap(edits[index]);
        }
    });
    record->selectionDuration = 0;
    record->changed = true;
}
