#include "platform/engine/model/movie_model.h"

#include <algorithm>
#include <ctime>
#include <initializer_list>
#include <limits>
#include <unordered_set>

#include "platform/engine/model/time_base.h"

namespace engine {
namespace {

// Never destroyed, so that records destroyed while the process exits still find them.
std::unordered_set<const void*>& LiveAddresses(LiveKind kind) {
    static auto* sets = new std::unordered_set<const void*>[3];
    return sets[static_cast<int>(kind)];
}

// Seconds from 1904-01-01 to 1970-01-01.
constexpr uint64_t kMacintoshEpochOffset = 2082844800;

}  // namespace

LiveMembership::LiveMembership(LiveKind kind, const void* address)
    : kind_(kind), address_(address) {
    LiveAddresses(kind).insert(address);
}

LiveMembership::~LiveMembership() {
    LiveAddresses(kind_).erase(address_);
}

bool IsLiveAddress(LiveKind kind, const void* address) {
    return address != nullptr && LiveAddresses(kind).count(address) != 0;
}

std::size_t LiveAddressCount(LiveKind kind) {
    return LiveAddresses(kind).size();
}

TrackRecord* FindLiveTrack(const void* track) {
    return IsLiveAddress(LiveKind::track, track)
               ? static_cast<TrackRecord*>(const_cast<void*>(track))
               : nullptr;
}

MediaRecord* FindLiveMedia(const void* media) {
    return IsLiveAddress(LiveKind::media, media)
               ? static_cast<MediaRecord*>(const_cast<void*>(media))
               : nullptr;
}

UserDataRecord* FindLiveUserData(const void* userData) {
    return IsLiveAddress(LiveKind::userData, userData)
               ? static_cast<UserDataRecord*>(const_cast<void*>(userData))
               : nullptr;
}

uint64_t CurrentMacintoshTime() {
    const std::time_t now = std::time(nullptr);
    return now < 0 ? 0 : static_cast<uint64_t>(now) + kMacintoshEpochOffset;
}

int64_t ConvertTime(int64_t value, int64_t from, int64_t to) {
    if (from <= 0 || to <= 0) {
        return 0;
    }
    if (from == to) {
        return value;
    }
    return MultiplyDivide(value, to, from);
}

void ChangeMovieTimeScale(MovieRecord& movie, TimeScale timeScale) {
    const TimeScale from = movie.timeScale;
    if (from == timeScale) {
        return;
    }
    movie.timeBase.ChangeScale(from, timeScale, MoviePlaybackBounds(movie));
    for (const auto& track : movie.tracks) {
        for (EditListEntry& edit : track->edits) {
            edit.trackDuration = ConvertTime(edit.trackDuration, from, timeScale);
        }
    }
    for (int64_t* time : {&movie.posterTime, &movie.selectionTime, &movie.selectionDuration,
                          &movie.previewTime, &movie.previewDuration}) {
        *time = ConvertTime(*time, from, timeScale);
    }
    if (auto& segment = movie.playback.activeSegment) {
        segment->start = ConvertTime(segment->start, from, timeScale);
        segment->end = ConvertTime(segment->end, from, timeScale);
    }
    movie.timeScale = timeScale;
    movie.changed = true;
}

TrackRecord* FindTrackByID(const MovieRecord& movie, uint32_t id) {
    for (const auto& track : movie.tracks) {
        if (track->id == id) {
            return track.get();
        }
    }
    return nullptr;
}

uint32_t QuickTimeTrackFlags(const TrackRecord& track) {
    if (track.movie == nullptr || track.movie->majorBrand == kQuickTimeBrand) {
        return track.flags;
    }
    return track.flags | kTrackInPreview | kTrackInPoster;
}

bool IsVisualMediaType(OSType mediaType) {
    switch (mediaType) {
        case VideoMediaType:
        case TextMediaType:
        case MPEGMediaType:
        case FourCC("sprt"):
        case FourCC("flsh"):
        case FourCC("qd3d"):
        case FourCC("sbtl"):
        case FourCC("clcp"):
            return true;
        default:
            return false;
    }
}

bool IsAudibleMediaType(OSType mediaType) {
    return mediaType == SoundMediaType || mediaType == MusicMediaType || mediaType == MPEGMediaType;
}

}  // namespace engine

int64_t TrackRecord::Duration() const {
    int64_t total = 0;
    for (const engine::EditListEntry& edit : edits) {
        if (edit.trackDuration > 0 &&
            total <= std::numeric_limits<int64_t>::max() - edit.trackDuration) {
            total += edit.trackDuration;
        }
    }
    return total;
}

int64_t MovieRecord::Duration() const {
    int64_t longest = 0;
    for (const auto& track : tracks) {
        longest = std::max(longest, track->Duration());
    }
    return longest;
}
