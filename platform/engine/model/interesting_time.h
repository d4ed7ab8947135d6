// The search behind GetMovieNextInterestingTime: the samples, sync samples and edits of a track
// in display order, found by binary search over the sample tables rather than a walk from the
// start.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/engine/model/movie_model.h"

namespace engine {

// GetMovieNextInterestingTime flags
enum : uint16_t {
    kNextTimeMediaSample = 1,
    kNextTimeMediaEdit = 2,
    kNextTimeTrackEdit = 4,
    kNextTimeSyncSample = 8,
    kNextTimeStep = 16,
    kNextTimePartialSyncSample = 32,
    kNextTimeEdgeOK = 0x4000,
    kNextTimeIgnoreActiveSegment = 0x8000,
};

// A stretch of time: a sample's display span in its media, or an element's span in the movie.
struct TimeSpan {
    int64_t start = 0;
    int64_t duration = 0;
};

// Which samples a search looks at: all of them, the sync samples (stss), or the sync and the
// partial sync samples (stss and stps) together.
enum class SampleKind { every, sync, syncOrPartialSync };

// A media's samples by display time. Without composition offsets display order is decode order
// and the time-to-sample runs, with their starts added up, are searched directly; with them, the
// display starts are sorted once.
class SampleTimeIndex {
  public:
    // Throws std::bad_alloc.
    explicit SampleTimeIndex(const MediaRecord& media);

    // False once the media's tables are no longer those the index was made from.
    [[nodiscard]] bool Describes(const MediaRecord& media) const;

    // The sample of that kind starting last at or before `time`, and the one starting first at
    // or after it.
    [[nodiscard]] std::optional<TimeSpan> LastStartingBy(int64_t time, SampleKind kind) const;
    [[nodiscard]] std::optional<TimeSpan> FirstStartingFrom(int64_t time, SampleKind kind) const;

  private:
    struct DecodeRun {
        uint32_t firstSample;  // 1-based
        uint32_t sampleCount;
        uint32_t sampleDuration;
        int64_t start;
    };
    struct DisplaySample {
        int64_t start;
        int64_t duration;
        uint32_t number;
    };

    [[nodiscard]] std::optional<uint32_t> DecodeLastStartingBy(int64_t time) const;
    [[nodiscard]] std::optional<uint32_t> DecodeFirstStartingFrom(int64_t time) const;
    [[nodiscard]] TimeSpan DecodeSpan(uint32_t number) const;
    // The numbers of the samples of that kind, ascending; null when every sample is one.
    [[nodiscard]] const std::vector<uint32_t>* NumbersOf(SampleKind kind) const;
    [[nodiscard]] bool IsOfKind(uint32_t number, SampleKind kind) const;
    [[nodiscard]] const std::vector<DisplaySample>& DisplayList(SampleKind kind) const;

    const MediaRecord* media_;
    uint64_t revision_;  // of the tables the index was made from
    uint32_t sampleCount_;

    std::vector<DecodeRun> decodeRuns_;  // runs of nonzero duration only
    std::vector<uint32_t> keySamples_;   // sync and partial sync samples, when there are both
    bool reordered_ = false;             // composition offsets: the two lists below are used
    std::vector<DisplaySample> display_;
    std::vector<DisplaySample> syncDisplay_;
    std::vector<DisplaySample> keyDisplay_;  // sync and partial sync samples
};

// The index kept in the media, made again when its tables have changed. Throws std::bad_alloc.
[[nodiscard]] const SampleTimeIndex& TimeIndexOf(const MediaRecord& media);

struct InterestingTimeSearch {
    uint16_t flags = 0;
    int64_t time = 0;
    bool backward = false;
    // The part of the movie the result must start in; an element of the track-edit kind may
    // also start at its end (the end of a track counts as an empty edit).
    TimeBounds bounds;
    TimeScale movieScale = 0;
};

// Nearer in the search's direction; at the same time, the shorter one.
[[nodiscard]] bool IsNearer(const TimeSpan& candidate, const TimeSpan& best, bool backward);

// The nearest element of the kinds the flags ask for in one track, in movie time; none when
// there is no further one. Throws std::bad_alloc.
[[nodiscard]] std::optional<TimeSpan> NextInterestingTimeInTrack(
    const TrackRecord& track, const InterestingTimeSearch& search);

}  // namespace engine
