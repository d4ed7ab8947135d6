// InsertMediaIntoTrack: a track's edit list grows by one edit of its media (and an empty edit
// for a gap before it); the movie's duration follows its tracks.
#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/model/editing.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/model/time_base.h"
#include "platform/engine/toolbox/routine_arguments.h"

using engine::EditListEntry;
using engine::RoutineCall;
using engine::TrackArgument;

namespace {

constexpr int64_t kFixedOne = 0x10000;

// The movie-time length of `mediaDuration` media units played at `rate`, to the nearest unit
// and at least one.
int64_t EditLength(int64_t mediaDuration, TimeScale mediaScale, TimeScale movieScale, Fixed rate) {
    const int64_t doubled = engine::MultiplyDivide(mediaDuration * kFixedOne * 2, movieScale,
                                                   int64_t{mediaScale} * rate);
    const int64_t rounded = (doubled + 1) / 2;
    return rounded < 1 ? 1 : rounded;
}

}  // namespace

extern "C" OSErr InsertMediaIntoTrack(Track track, TimeValue trackStart, TimeValue mediaTime,
                                      TimeValue mediaDuration, Fixed mediaRate) {
    RoutineCall call("InsertMediaIntoTrack", track, trackStart, mediaTime, mediaDuration,
                     mediaRate);
    TrackRecord* record = TrackArgument(call, track);
    if (record == nullptr) {
        return call.Result();
    }
    const MediaRecord* media = record->media.get();
    if (media == nullptr) {
        return call.Finish(invalidMedia);
    }
    // A track start of -1 means the end of the track.
    if (trackStart < -1) {
        return call.Finish(invalidTime);
    }
    if (mediaRate <= 0) {
        return call.Finish(paramErr);
    }
    if (mediaDuration <= 0) {
        return call.Finish(invalidDuration);
    }
    // A media time of -1 inserts empty time; otherwise the span must lie within the media.
    if (mediaTime < -1 || (mediaTime >= 0 && mediaTime > media->duration)) {
        return call.Finish(invalidTime);
    }
    if (mediaTime >= 0 && int64_t{mediaTime} + mediaDuration > media->duration) {
        return call.Finish(invalidDuration);
    }
    const MovieRecord& movie = *record->movie;
    const int64_t trackEnd = record->Duration();
    const int64_t start = trackStart == -1 ? trackEnd : trackStart;
    const int64_t length = EditLength(mediaDuration, media->timeScale, movie.timeScale, mediaRate);
    if (length > std::numeric_limits<TimeValue>::max() - std::max(start, trackEnd)) {
        return call.Finish(invalidDuration);
    }
    try {
        std::vector<EditListEntry> edits = record->edits;
        if (start > trackEnd) {
            edits.push_back({start - trackEnd, -1, static_cast<Fixed>(kFixedOne)});
        }
        const std::size_t at =
            start >= trackEnd
                ? edits.size()
                : engine::SplitEditsAt(edits, start, movie.timeScale, media->timeScale);
        edits.insert(edits.begin() + static_cast<std::ptrdiff_t>(at),
                     EditListEntry{length, mediaTime, mediaRate});
        record->edits.swap(edits);
    } catch (const std::bad_alloc&) {
        return call.Finish(memFullErr);
    }
    record->movie->changed = true;
    return noErr;
}
