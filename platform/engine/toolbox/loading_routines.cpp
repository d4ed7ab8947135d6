// LoadMovieIntoRam and GetMovieLoadState. Media here is on local files or in memory, and samples
// are read when they are needed, so a load reads the range's samples once to prove that they can
// be had, keeping none; its flags are checked and otherwise change nothing.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/playback_constants.h"
#include "platform/engine/base/routine_call.h"
#include "platform/engine/files/progress.h"
#include "platform/engine/model/editing.h"
#include "platform/engine/model/movies.h"

using engine::MovieArgument;
using engine::RoutineCall;

namespace {

constexpr int32_t kLoadFlags =
    keepInRam | unkeepInRam | flushFromRam | loadForwardTrackEdits | loadBackwardTrackEdits;

struct MediaSpan {
    int64_t start = 0;
    int64_t end = 0;
};

[[nodiscard]] OSErr CheckLoadRequest(const MovieRecord& movie, TimeValue time, TimeValue duration,
                                     int32_t flags) {
    // Keeping and no longer keeping the same data at once asks for nothing sensible.
    if ((flags & ~kLoadFlags) != 0 || ((flags & keepInRam) != 0 && (flags & unkeepInRam) != 0)) {
        return paramErr;
    }
    const int64_t movieDuration = movie.Duration();
    if (time < 0 || time > movieDuration) {
        return invalidTime;
    }
    if (duration < 0 || int64_t{time} + duration > movieDuration) {
        return invalidDuration;
    }
    return noErr;
}

// The media the track plays during [start, end) of the movie, one span an edit of media.
std::vector<MediaSpan> MediaPlayedDuring(const TrackRecord& track, int64_t start, int64_t end) {
    std::vector<MediaSpan> spans;
    const TimeScale movieScale = track.movie->timeScale;
    const TimeScale mediaScale = track.media->timeScale;
    int64_t editStart = 0;
    for (const engine::EditListEntry& edit : track.edits) {
        const int64_t from = std::max(start, editStart);
        const int64_t to = std::min(end, editStart + edit.trackDuration);
        if (edit.mediaTime >= 0 && from < to) {
            spans.push_back({engine::MediaTimeInto(edit, from - editStart, movieScale, mediaScale),
                             engine::MediaTimeInto(edit, to - editStart, movieScale, mediaScale)});
        }
        editStart += edit.trackDuration;
    }
    return spans;
}

// A span or a sample of no length still stands on the one unit where it starts.
int64_t EndOf(int64_t start, int64_t end) {
    return std::max(end, start + 1);
}

bool Overlaps(const engine::MediaSample& sample, const std::vector<MediaSpan>& spans) {
    const int64_t sampleEnd = EndOf(sample.decodeTime, sample.decodeTime + sample.duration);
    return std::any_of(spans.begin(), spans.end(), [&](const MediaSpan& span) {
        return sample.decodeTime < EndOf(span.start, span.end) && sampleEnd > span.start;
    });
}

[[nodiscard]] OSErr ReadTrackDuring(const TrackRecord& track, int64_t start, int64_t end) {
    if (track.media == nullptr) {
        return noErr;
    }
    const std::vector<MediaSpan> spans = MediaPlayedDuring(track, start, end);
    if (spans.empty()) {
        return noErr;
    }
    if (engine::CheckSampleTable(*track.media) != noErr) {
        return invalidSampleTable;
    }
    engine::SampleCursor cursor(*track.media);
    engine::MediaSample sample;
    std::vector<uint8_t> bytes;
    while (cursor.Next(&sample)) {
        if (!Overlaps(sample, spans)) {
            continue;
        }
        if (const OSErr error = engine::ReadSampleBytes(*track.media, sample, &bytes);
            error != noErr) {
            return error;
        }
    }
    return noErr;
}

[[nodiscard]] OSErr ReadMovieDuring(Movie movie, const MovieRecord& record, int64_t start,
                                    int64_t end) {
    engine::ProgressReport progress(movie, progressOpLoadMovieIntoRam);
    if (const OSErr error = progress.Open(); error != noErr) {
        return error;
    }
    const std::size_t count = record.tracks.size();
    for (std::size_t index = 0; index < count; ++index) {
        if (const OSErr error = ReadTrackDuring(*record.tracks[index], start, end);
            error != noErr) {
            return error;
        }
        if (const OSErr error = progress.Update(index + 1, count); error != noErr) {
            return error;
        }
    }
    return noErr;
}

// Whether every sample the media holds names a data reference that can be read.
bool SamplesReachable(const MediaRecord& media) {
    if (media.samples.sampleCount == 0) {
        return true;
    }
    return std::all_of(media.sampleDescriptions.begin(), media.sampleDescriptions.end(),
                       [&](const engine::SampleDescriptionEntry& description) {
                           const std::size_t index = description.dataReferenceIndex;
                           if (index == 0 || index > media.dataReferences.size()) {
                               return false;
                           }
                           const engine::DataReference& reference = media.dataReferences[index - 1];
                           return reference.kind == engine::DataReference::Kind::memory ||
                                  reference.file != nullptr;
                       });
}

}  // namespace

extern "C" OSErr LoadMovieIntoRam(Movie movie, TimeValue time, TimeValue duration, int32_t flags) {
    RoutineCall call("LoadMovieIntoRam", movie, time, duration, flags);
    const MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return call.Result();
    }
    if (const OSErr error = CheckLoadRequest(*record, time, duration, flags); error != noErr) {
        return call.Finish(error);
    }
    // Letting go of data needs nothing read.
    if ((flags & (unkeepInRam | flushFromRam)) != 0 || duration == 0) {
        return noErr;
    }
    try {
        return call.Finish(ReadMovieDuring(movie, *record, time, int64_t{time} + duration));
    } catch (const std::bad_alloc&) {
        return call.Finish(memFullErr);
    }
}

// A synchronous open has everything there is: complete, unless some media cannot be reached.
extern "C" int32_t GetMovieLoadState(Movie movie) {
    RoutineCall call("GetMovieLoadState", movie);
    const MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return kMovieLoadStateError;
    }
    const bool reachable =
        std::all_of(record->tracks.begin(), record->tracks.end(), [](const auto& track) {
            return track->media == nullptr || SamplesReachable(*track->media);
        });
    return reachable ? kMovieLoadStateComplete : kMovieLoadStateError;
}
