// Edit lists as movie editing changes them: split at a time, a span taken out, a movie's edits
// scaled into another's time, and tracks copied from one movie into another with their media.
// Times are in the movie's scale unless named otherwise; everything that allocates throws
// std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/model/movie_model.h"

namespace engine {

// The media time `offset` movie units into `edit`, at the edit's rate.
[[nodiscard]] int64_t MediaTimeInto(const EditListEntry& edit, int64_t offset, TimeScale movieScale,
                                    TimeScale mediaScale);

// The media time the track plays at movie time `time`; none in an empty edit or past its end.
[[nodiscard]] std::optional<int64_t> TrackMediaTimeAt(const TrackRecord& track, int64_t time,
                                                      TimeScale movieScale);

// Splits the edit that holds `time` so that an edit starts there; gives the index of that edit
// (the count of edits when `time` is at or past the track's end).
std::size_t SplitEditsAt(std::vector<EditListEntry>& edits, int64_t time, TimeScale movieScale,
                         TimeScale mediaScale);

// Takes [start, start + duration) out of the edits; what follows moves back. Neighbouring empty
// edits become one, and the track ends with its last edit of media.
void RemoveEditSpan(std::vector<EditListEntry>& edits, int64_t start, int64_t duration,
                    TimeScale movieScale, TimeScale mediaScale);

// Drops empty edits from the end, where they only lengthen the track.
void DropTrailingEmptyEdits(std::vector<EditListEntry>& edits);

// How a source movie's time maps into a destination's: the source's [0, sourceLength) in its
// scale becomes [start, start + targetLength) in the destination's.
struct TimeMapping {
    TimeScale sourceScale = 0;
    int64_t sourceLength = 0;
    TimeScale targetScale = 0;
    int64_t start = 0;
    int64_t targetLength = 0;
};

// The source track's edits under the mapping, led by an empty edit up to the start: boundaries
// are rounded once each, so the longest track ends exactly at the mapping's end, and every edit
// keeps the media it played by changing its rate. Edits that round to nothing are dropped.
// invalidDuration, with `edits` untouched, when a rate does not fit a Fixed.
[[nodiscard]] OSErr MapEdits(const std::vector<EditListEntry>& source, const TimeMapping& mapping,
                             std::vector<EditListEntry>* edits);

// Whether the edits play any media.
[[nodiscard]] bool PlaysMedia(const std::vector<EditListEntry>& edits);

// A new track of `destination` (its ID taken there, not yet added to its tracks) with the
// source track's settings, user data and a media that reads the same samples from where they
// are; its edits are left empty for the caller.
[[nodiscard]] std::unique_ptr<TrackRecord> CopyTrackInto(MovieRecord& destination,
                                                         const TrackRecord& source);

}  // namespace engine
