// Interesting times: samples, sync samples and edits of a track, in display order and movie time.
#include "platform/engine/model/interesting_time.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>

#include "platform/engine/model/time_base.h"

namespace engine {
namespace {

constexpr int64_t kFixedOne = 0x10000;

// One edit of a track in movie time, with the span of its media that it plays. Movie offset d
// into the edit plays media offset floor(d * rate * media scale / movie scale), as pictures and
// sound map it; a sample is shown from the first movie time that reaches its start, so that the
// picture at a time stepping gives is the frame stepping found.
class EditMapping {
  public:
    EditMapping(const EditListEntry& edit, int64_t movieStart, TimeScale movieScale,
                TimeScale mediaScale)
        : movieStart_(movieStart),
          length_(edit.trackDuration),
          mediaStart_(edit.mediaTime),
          movieUnits_(int64_t{movieScale} * kFixedOne),
          mediaUnits_(int64_t{mediaScale} * edit.mediaRate) {
        mediaEnd_ = Plays() ? FirstMediaTimeFrom(movieEnd()) : mediaStart_;
    }

    // An edit with media, a positive rate and scales that can be mapped.
    [[nodiscard]] bool Plays() const { return HasMedia() && mediaUnits_ > 0; }
    // An edit of rate 0: its media time is held for its whole duration, one frame.
    [[nodiscard]] bool Dwells() const { return HasMedia() && mediaUnits_ == 0; }
    [[nodiscard]] int64_t movieStart() const { return movieStart_; }
    [[nodiscard]] int64_t movieEnd() const { return movieStart_ + length_; }
    [[nodiscard]] int64_t mediaStart() const { return mediaStart_; }
    [[nodiscard]] int64_t mediaEnd() const { return mediaEnd_; }

    // The first media time that is shown at `movieTime` or later, for a time inside the edit (or
    // its end).
    [[nodiscard]] int64_t FirstMediaTimeFrom(int64_t movieTime) const {
        if (movieTime <= movieStart_) {
            return mediaStart_;
        }
        const int64_t played = MediaOffsetAt(movieTime - movieStart_ - 1);
        return played >= std::numeric_limits<int64_t>::max() - mediaStart_
                   ? std::numeric_limits<int64_t>::max()
                   : mediaStart_ + played + 1;
    }

    // The part of a media span that the edit plays, in movie time.
    [[nodiscard]] TimeSpan Clip(const TimeSpan& sample) const {
        const int64_t start = sample.start <= mediaStart_ ? movieStart_ : MovieTimeOf(sample.start);
        const int64_t end = std::min(movieEnd(), MovieTimeOf(sample.start + sample.duration));
        return {start, std::max<int64_t>(0, end - start)};
    }

  private:
    [[nodiscard]] bool HasMedia() const {
        return mediaStart_ >= 0 && length_ > 0 && movieUnits_ > 0 && mediaUnits_ >= 0;
    }
    // The media offset played at a movie offset into the edit.
    [[nodiscard]] int64_t MediaOffsetAt(int64_t movieOffset) const {
        return MultiplyDivide(movieOffset, mediaUnits_, movieUnits_);
    }
    // The first movie time at which a media time at or after the edit's media start is shown.
    [[nodiscard]] int64_t MovieTimeOf(int64_t mediaTime) const {
        const int64_t mediaOffset = mediaTime - mediaStart_;
        int64_t movieOffset = MultiplyDivide(mediaOffset, movieUnits_, mediaUnits_);
        // A guess that saturated has nowhere further to go.
        if (movieOffset < std::numeric_limits<int64_t>::max() - movieStart_ &&
            MediaOffsetAt(movieOffset) < mediaOffset) {
            ++movieOffset;
        }
        return movieOffset >= std::numeric_limits<int64_t>::max() - movieStart_
                   ? std::numeric_limits<int64_t>::max()
                   : movieStart_ + movieOffset;
    }

    int64_t movieStart_;
    int64_t length_;
    int64_t mediaStart_;
    int64_t mediaEnd_ = 0;
    int64_t movieUnits_;
    int64_t mediaUnits_;
};

// Whether a media span reaches into the edit's media.
bool Overlaps(const TimeSpan& sample, const EditMapping& edit) {
    return sample.start < edit.mediaEnd() && sample.start + sample.duration > edit.mediaStart();
}

// A dwell's one element, the whole edit, when the frame it holds is of the kind asked for.
std::optional<TimeSpan> HeldFrame(const SampleTimeIndex& index, SampleKind kind,
                                  const EditMapping& edit) {
    const auto showing = index.LastStartingBy(edit.mediaStart(), SampleKind::every);
    if (!showing || showing->start + showing->duration <= edit.mediaStart()) {
        return std::nullopt;
    }
    const auto ofKind = index.LastStartingBy(edit.mediaStart(), kind);
    if (!ofKind || ofKind->start != showing->start) {
        return std::nullopt;
    }
    return TimeSpan{edit.movieStart(), edit.movieEnd() - edit.movieStart()};
}

// The first sample element of the edit starting at `from` or later, in movie time.
std::optional<TimeSpan> FirstSampleInEdit(const SampleTimeIndex& index, SampleKind kind,
                                          const EditMapping& edit, int64_t from) {
    if (edit.Dwells()) {
        return from <= edit.movieStart() ? HeldFrame(index, kind, edit) : std::nullopt;
    }
    if (from <= edit.movieStart()) {
        // The sample showing when the edit begins starts the edit's first element.
        const auto showing = index.LastStartingBy(edit.mediaStart(), kind);
        if (showing && Overlaps(*showing, edit)) {
            return edit.Clip(*showing);
        }
        from = edit.movieStart();
    }
    const auto next = index.FirstStartingFrom(edit.FirstMediaTimeFrom(from), kind);
    if (next && next->start < edit.mediaEnd()) {
        return edit.Clip(*next);
    }
    return std::nullopt;
}

// The last sample element of the edit starting at `by` or earlier, in movie time.
std::optional<TimeSpan> LastSampleInEdit(const SampleTimeIndex& index, SampleKind kind,
                                         const EditMapping& edit, int64_t by) {
    if (edit.Dwells()) {
        return HeldFrame(index, kind, edit);
    }
    const int64_t limit =
        by >= edit.movieEnd() - 1 ? edit.mediaEnd() : edit.FirstMediaTimeFrom(by + 1);
    const auto last = index.LastStartingBy(std::min(limit, edit.mediaEnd()) - 1, kind);
    if (last && Overlaps(*last, edit)) {
        return edit.Clip(*last);
    }
    return std::nullopt;
}

std::vector<EditMapping> EditMappings(const TrackRecord& track, TimeScale movieScale) {
    std::vector<EditMapping> mappings;
    mappings.reserve(track.edits.size());
    int64_t start = 0;
    for (const EditListEntry& edit : track.edits) {
        if (edit.trackDuration <= 0) {
            continue;
        }
        mappings.emplace_back(edit, start, movieScale, track.media->timeScale);
        start += edit.trackDuration;
    }
    return mappings;
}

// The nearest sample element of that kind past the search's start, in its direction.
std::optional<TimeSpan> NextSample(const TrackRecord& track, const InterestingTimeSearch& search,
                                   SampleKind kind, int64_t from) {
    const SampleTimeIndex& index = TimeIndexOf(*track.media);
    const std::vector<EditMapping> edits = EditMappings(track, search.movieScale);
    if (!search.backward) {
        for (const EditMapping& edit : edits) {
            if ((edit.Plays() || edit.Dwells()) && edit.movieEnd() > from) {
                if (auto found = FirstSampleInEdit(index, kind, edit, from)) {
                    return found;
                }
            }
        }
        return std::nullopt;
    }
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
        if ((edit->Plays() || edit->Dwells()) && edit->movieStart() <= from) {
            if (auto found = LastSampleInEdit(index, kind, *edit, from)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

// The nearest edit past the search's start: every edit, or only those with media; the end of
// the track counts as an empty edit that lasts to the end of the bounds.
std::optional<TimeSpan> NextEdit(const TrackRecord& track, const InterestingTimeSearch& search,
                                 bool withMediaOnly, int64_t from) {
    std::vector<TimeSpan> edits;
    int64_t start = 0;
    for (const EditListEntry& edit : track.edits) {
        if (edit.trackDuration <= 0) {
            continue;
        }
        if (!withMediaOnly || edit.mediaTime >= 0) {
            edits.push_back({start, edit.trackDuration});
        }
        start += edit.trackDuration;
    }
    if (!withMediaOnly) {
        edits.push_back({start, std::max<int64_t>(0, search.bounds.end - start)});
    }
    if (!search.backward) {
        const auto found = std::find_if(edits.begin(), edits.end(), [from](const TimeSpan& edit) {
            return edit.start >= from;
        });
        return found == edits.end() ? std::nullopt : std::optional<TimeSpan>(*found);
    }
    const auto found = std::find_if(edits.rbegin(), edits.rend(),
                                    [from](const TimeSpan& edit) { return edit.start <= from; });
    return found == edits.rend() ? std::nullopt : std::optional<TimeSpan>(*found);
}

void KeepNearest(const std::optional<TimeSpan>& candidate, bool backward,
                 std::optional<TimeSpan>* best) {
    if (candidate && (!*best || IsNearer(*candidate, **best, backward))) {
        *best = candidate;
    }
}

// Where the search starts for elements that may start as late as `latestStart`: past the time
// unless the edge counts, and within the bounds.
int64_t SearchStart(const InterestingTimeSearch& search, int64_t latestStart) {
    const bool edgeOK = (search.flags & kNextTimeEdgeOK) != 0;
    if (search.backward) {
        return std::min(edgeOK ? search.time : search.time - 1, latestStart);
    }
    return std::max(edgeOK ? search.time : search.time + 1, search.bounds.start);
}

bool WithinBounds(const std::optional<TimeSpan>& found, const InterestingTimeSearch& search,
                  int64_t latestStart) {
    return found && found->start >= search.bounds.start && found->start <= latestStart;
}

}  // namespace

SampleTimeIndex::SampleTimeIndex(const MediaRecord& media)
    : media_(&media), revision_(media.samples.revision), sampleCount_(media.samples.sampleCount) {
    const SampleTable& table = media.samples;
    uint64_t first = 1;
    int64_t start = 0;
    for (const TimeToSampleRun& run : table.timeToSample) {
        // Runs beyond the sample count are not samples; the reader's check refuses such tables.
        const uint64_t count =
            std::min<uint64_t>(run.sampleCount, uint64_t{sampleCount_} + 1 - first);
        if (count > 0 && run.sampleDuration > 0) {
            decodeRuns_.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(count),
                                   run.sampleDuration, start});
        }
        first += count;
        start += int64_t{run.sampleDuration} * static_cast<int64_t>(count);
    }
    if (table.syncSamples && !table.partialSyncSamples.empty()) {
        keySamples_.reserve(table.syncSamples->size() + table.partialSyncSamples.size());
        std::set_union(table.syncSamples->begin(), table.syncSamples->end(),
                       table.partialSyncSamples.begin(), table.partialSyncSamples.end(),
                       std::back_inserter(keySamples_));
    }
    if (table.compositionOffsets.empty()) {
        return;
    }
    reordered_ = true;
    display_.reserve(sampleCount_);
    uint32_t number = 1;
    for (const CompositionOffsetRun& run : table.compositionOffsets) {
        for (uint32_t n = 0; n < run.sampleCount && number <= sampleCount_; ++n, ++number) {
            const TimeSpan decoded = DecodeSpan(number);
            if (decoded.duration > 0) {
                display_.push_back({decoded.start + run.offset, decoded.duration, number});
            }
        }
    }
    std::sort(display_.begin(), display_.end(), [](const DisplaySample& a, const DisplaySample& b) {
        return a.start != b.start ? a.start < b.start : a.number < b.number;
    });
    // On screen a frame lasts until the next one starts.
    for (std::size_t at = 0; at + 1 < display_.size(); ++at) {
        display_[at].duration = display_[at + 1].start - display_[at].start;
    }
    for (const DisplaySample& sample : display_) {
        if (sample.duration > 0 && IsOfKind(sample.number, SampleKind::sync)) {
            syncDisplay_.push_back(sample);
        }
        if (sample.duration > 0 && IsOfKind(sample.number, SampleKind::syncOrPartialSync)) {
            keyDisplay_.push_back(sample);
        }
    }
    display_.erase(std::remove_if(display_.begin(), display_.end(),
                                  [](const DisplaySample& sample) { return sample.duration <= 0; }),
                   display_.end());
}

bool SampleTimeIndex::Describes(const MediaRecord& media) const {
    return media_ == &media && media.samples.revision == revision_;
}

const std::vector<uint32_t>* SampleTimeIndex::NumbersOf(SampleKind kind) const {
    const auto& sync = media_->samples.syncSamples;
    if (kind == SampleKind::every || !sync) {
        return nullptr;
    }
    if (kind == SampleKind::syncOrPartialSync && !media_->samples.partialSyncSamples.empty()) {
        return &keySamples_;
    }
    return &*sync;
}

bool SampleTimeIndex::IsOfKind(uint32_t number, SampleKind kind) const {
    const std::vector<uint32_t>* numbers = NumbersOf(kind);
    return numbers == nullptr || std::binary_search(numbers->begin(), numbers->end(), number);
}

const std::vector<SampleTimeIndex::DisplaySample>& SampleTimeIndex::DisplayList(
    SampleKind kind) const {
    switch (kind) {
        case SampleKind::every:
            return display_;
        case SampleKind::sync:
            return syncDisplay_;
        case SampleKind::syncOrPartialSync:
            break;
    }
    return keyDisplay_;
}

TimeSpan SampleTimeIndex::DecodeSpan(uint32_t number) const {
    const auto run = std::upper_bound(
        decodeRuns_.begin(), decodeRuns_.end(), number,
        [](uint32_t wanted, const DecodeRun& each) { return wanted < each.firstSample; });
    if (run == decodeRuns_.begin()) {
        return {0, 0};
    }
    const DecodeRun& found = *(run - 1);
    if (number - found.firstSample >= found.sampleCount) {
        return {0, 0};  // a sample of no duration
    }
    return {found.start + int64_t{found.sampleDuration} * (number - found.firstSample),
            found.sampleDuration};
}

std::optional<uint32_t> SampleTimeIndex::DecodeLastStartingBy(int64_t time) const {
    const auto run =
        std::upper_bound(decodeRuns_.begin(), decodeRuns_.end(), time,
                         [](int64_t wanted, const DecodeRun& each) { return wanted < each.start; });
    if (run == decodeRuns_.begin()) {
        return std::nullopt;
    }
    const DecodeRun& found = *(run - 1);
    const int64_t step =
        std::min<int64_t>((time - found.start) / found.sampleDuration, found.sampleCount - 1);
    return found.firstSample + static_cast<uint32_t>(step);
}

std::optional<uint32_t> SampleTimeIndex::DecodeFirstStartingFrom(int64_t time) const {
    const auto last = DecodeLastStartingBy(time);
    if (!last) {
        return decodeRuns_.empty() ? std::nullopt
                                   : std::optional<uint32_t>(decodeRuns_.front().firstSample);
    }
    if (DecodeSpan(*last).start == time) {
        return last;
    }
    // The next sample with a duration: in the same run, or the first of the next.
    const auto run = std::upper_bound(
        decodeRuns_.begin(), decodeRuns_.end(), *last,
        [](uint32_t wanted, const DecodeRun& each) { return wanted < each.firstSample; });
    const DecodeRun& current = *(run - 1);
    if (*last + 1 - current.firstSample < current.sampleCount) {
        return *last + 1;
    }
    return run == decodeRuns_.end() ? std::nullopt : std::optional<uint32_t>(run->firstSample);
}

std::optional<TimeSpan> SampleTimeIndex::LastStartingBy(int64_t time, SampleKind kind) const {
    if (reordered_) {
        const auto& list = DisplayList(kind);
        const auto found = std::upper_bound(
            list.begin(), list.end(), time,
            [](int64_t wanted, const DisplaySample& each) { return wanted < each.start; });
        if (found == list.begin()) {
            return std::nullopt;
        }
        return TimeSpan{(found - 1)->start, (found - 1)->duration};
    }
    const std::optional<uint32_t> number = DecodeLastStartingBy(time);
    if (!number) {
        return std::nullopt;
    }
    const std::vector<uint32_t>* numbers = NumbersOf(kind);
    if (numbers == nullptr) {
        return DecodeSpan(*number);
    }
    // A sync sample of no duration is never shown; look before it.
    for (auto found = std::upper_bound(numbers->begin(), numbers->end(), *number);
         found != numbers->begin(); --found) {
        const TimeSpan span = DecodeSpan(*(found - 1));
        if (span.duration > 0) {
            return span;
        }
    }
    return std::nullopt;
}

std::optional<TimeSpan> SampleTimeIndex::FirstStartingFrom(int64_t time, SampleKind kind) const {
    if (reordered_) {
        const auto& list = DisplayList(kind);
        const auto found = std::lower_bound(
            list.begin(), list.end(), time,
            [](const DisplaySample& each, int64_t wanted) { return each.start < wanted; });
        if (found == list.end()) {
            return std::nullopt;
        }
        return TimeSpan{found->start, found->duration};
    }
    std::optional<uint32_t> number = DecodeFirstStartingFrom(time);
    const std::vector<uint32_t>* numbers = NumbersOf(kind);
    while (number && numbers != nullptr) {
        const auto found = std::lower_bound(numbers->begin(), numbers->end(), *number);
        if (found == numbers->end()) {
            return std::nullopt;
        }
        const TimeSpan span = DecodeSpan(*found);
        if (span.duration > 0) {
            return span;
        }
        number = *found + 1 <= sampleCount_ ? std::optional<uint32_t>(*found + 1) : std::nullopt;
    }
    if (!number) {
        return std::nullopt;
    }
    return DecodeSpan(*number);
}

bool IsNearer(const TimeSpan& candidate, const TimeSpan& best, bool backward) {
    if (candidate.start != best.start) {
        return backward ? candidate.start > best.start : candidate.start < best.start;
    }
    return candidate.duration < best.duration;
}

const SampleTimeIndex& TimeIndexOf(const MediaRecord& media) {
    if (media.timeIndex == nullptr || !media.timeIndex->Describes(media)) {
        media.timeIndex = std::make_shared<const SampleTimeIndex>(media);
    }
    return *media.timeIndex;
}

std::optional<TimeSpan> NextInterestingTimeInTrack(const TrackRecord& track,
                                                   const InterestingTimeSearch& search) {
    if (track.media == nullptr) {
        return std::nullopt;
    }
    const uint16_t flags = search.flags;
    std::optional<TimeSpan> best;
    const int64_t latestSampleStart = search.bounds.end - 1;
    // A partial sync sample (stps: an open-GOP key frame) is no sync sample: the sync-sample
    // search finds the full ones only, the partial-sync search both kinds, as QuickTime's
    // stps is kept apart from stss for.
    const std::pair<uint16_t, SampleKind> kinds[] = {
        {kNextTimeMediaSample | kNextTimeStep, SampleKind::every},
        {kNextTimeSyncSample, SampleKind::sync},
        {kNextTimePartialSyncSample, SampleKind::syncOrPartialSync},
    };
    for (const auto& [asking, kind] : kinds) {
        if ((flags & asking) != 0) {
            auto found = NextSample(track, search, kind, SearchStart(search, latestSampleStart));
            if (WithinBounds(found, search, latestSampleStart)) {
                KeepNearest(found, search.backward, &best);
            }
        }
    }
    for (const bool withMediaOnly : {false, true}) {
        if ((flags & (withMediaOnly ? kNextTimeMediaEdit : kNextTimeTrackEdit)) != 0) {
            const int64_t latestStart = withMediaOnly ? latestSampleStart : search.bounds.end;
            auto found = NextEdit(track, search, withMediaOnly, SearchStart(search, latestStart));
            if (WithinBounds(found, search, latestStart)) {
                KeepNearest(found, search.backward, &best);
            }
        }
    }
    return best;
}

}  // namespace engine
