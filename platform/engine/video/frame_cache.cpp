#include "platform/engine/video/frame_cache.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/routine_call.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace engine {

namespace {

constexpr uint64_t kMegabyte = uint64_t{1} << 20;
constexpr uint64_t kDefaultPerMediaBound = 64 * kMegabyte;
constexpr uint64_t kDefaultAllMediaBound = 256 * kMegabyte;
// Frames on the side the media moves away from are shown again less often than those ahead.
constexpr double kBehindWeight = 4;
// A move back by at most this many frames is a step, and the steps before it are likely to follow.
constexpr int64_t kStepFrames = 4;

uint64_t BytesHeldBy(const AVFrame& frame) {
    uint64_t bytes = 0;
    for (const AVBufferRef* buffer : frame.buf) {
        if (buffer != nullptr) {
            bytes += buffer->size;
        }
    }
    return bytes;
}

}  // namespace

// Every media's cache, and the bytes they hold together. Engine routines run one at a time, under
// the engine's lock, and so does everything here.
struct FrameCachePool {
    std::vector<FrameCache*> caches;
    uint64_t bytes = 0;
    uint64_t perMediaBound = kDefaultPerMediaBound;
    uint64_t allMediaBound = kDefaultAllMediaBound;
    uint64_t clock = 0;  // moves on each time a media is shown
    bool failNextCopy = false;

    // The cache with frames, other than `except`, whose media was shown least recently.
    FrameCache* LeastRecentlyShown(const FrameCache* except) const {
        FrameCache* found = nullptr;
        for (FrameCache* cache : caches) {
            if (cache != except && !cache->entries_.empty() &&
                (found == nullptr || cache->lastUse_ < found->lastUse_)) {
                found = cache;
            }
        }
        return found;
    }

    // Lets frames go until every cache and all of them together are within the bounds.
    void Trim() {
        for (FrameCache* cache : caches) {
            while (cache->bytes_ > perMediaBound) {
                (void)cache->Evict(cache->FirstToGo());
            }
        }
        while (bytes > allMediaBound) {
            FrameCache* cache = LeastRecentlyShown(nullptr);
            (void)cache->Evict(cache->FirstToGo());
        }
    }

    // A copy of the frame in buffers of its own, which go back to the heap when the copy is let
    // go (the decoder's own buffers would go back to its pool and stay there): those of
    // `recycled`, a frame just let go, when it has the same shape, since fresh buffers of a
    // frame's size are pages the system must map and clear. Null when memory is short.
    Frame CopyOf(const AVFrame& frame, Frame recycled) {
        if (failNextCopy) {
            failNextCopy = false;
            return nullptr;
        }
        Frame copy(av_frame_alloc());
        if (copy == nullptr) {
            return nullptr;
        }
        copy->format = frame.format;
        copy->width = frame.width;
        copy->height = frame.height;
        const bool buffersTaken = recycled != nullptr && SameShape(*recycled, frame) &&
                                  av_frame_is_writable(recycled.get()) != 0;
        if (buffersTaken) {
            TakeBuffers(recycled.get(), copy.get());
        } else if (av_frame_get_buffer(copy.get(), 0) < 0) {
            return nullptr;
        }
        if (av_frame_copy(copy.get(), &frame) < 0 || av_frame_copy_props(copy.get(), &frame) < 0) {
            return nullptr;
        }
        return copy;
    }

    // Another reference to the frame's buffers; null when memory is short.
    Frame ReferenceTo(const AVFrame& frame) {
        if (failNextCopy) {
            failNextCopy = false;
            return nullptr;
        }
        Frame reference(av_frame_alloc());
        if (reference == nullptr || av_frame_ref(reference.get(), &frame) < 0) {
            return nullptr;
        }
        return reference;
    }

    static bool SameShape(const AVFrame& a, const AVFrame& b) {
        return a.format == b.format && a.width == b.width && a.height == b.height;
    }

    // Moves the planes and their buffers of `from` into `to`, which has none.
    static void TakeBuffers(AVFrame* from, AVFrame* to) {
        for (int plane = 0; plane < AV_NUM_DATA_POINTERS; ++plane) {
            to->data[plane] = from->data[plane];
            to->linesize[plane] = from->linesize[plane];
            to->buf[plane] = from->buf[plane];
            from->data[plane] = nullptr;
            from->buf[plane] = nullptr;
        }
        to->extended_data = to->data;
        from->extended_data = from->data;
    }
};

namespace {

// Never destroyed: media that outlive static destruction still leave it.
FrameCachePool& Pool() {
    static FrameCachePool* const pool = new FrameCachePool;
    return *pool;
}

}  // namespace

FrameCache::FrameCache(const MediaRecord& media) : media_(&media) {
    Pool().caches.push_back(this);
}

FrameCache::~FrameCache() {
    Clear();
    std::vector<FrameCache*>& caches = Pool().caches;
    caches.erase(std::remove(caches.begin(), caches.end(), this), caches.end());
}

void FrameCache::MoveTo(int64_t displayStart, int64_t frameDuration) {
    FrameCachePool& pool = Pool();
    lastUse_ = ++pool.clock;
    if (!shown_) {
        shown_ = true;
        position_ = displayStart;
        return;
    }
    if (displayStart == position_) {
        return;
    }
    const bool backward = displayStart < position_;
    const bool shortMove =
        position_ - displayStart <= kStepFrames * std::max<int64_t>(frameDuration, 1);
    steppingBackward_ = backward && (movedBackward_ || shortMove);
    movedBackward_ = backward;
    position_ = displayStart;
}

bool FrameCache::SteppingBackward() const {
    return steppingBackward_;
}

const AVFrame* FrameCache::Find(uint32_t sample) {
    const auto found = entries_.find(sample);
    return found == entries_.end() ? nullptr : found->second.frame.get();
}

void FrameCache::Keep(uint32_t sample, int64_t displayStart, const AVFrame& frame, Held held) {
    if (entries_.count(sample) != 0 || frame.format < 0 || frame.hw_frames_ctx != nullptr) {
        return;
    }
    const int imageBytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(frame.format),
                                                    frame.width, frame.height, 1);
    if (imageBytes <= 0) {
        return;
    }
    const uint64_t expected = std::max<uint64_t>(frameBytes_, static_cast<uint64_t>(imageBytes));
    const double rank = EvictionRank(displayStart);
    Frame recycled;
    if (!MakeRoom(expected, rank, &recycled)) {
        return;
    }
    FrameCachePool& pool = Pool();
    const auto hold = [&pool, &frame, held](Frame buffers) {
        return held == Held::copy ? pool.CopyOf(frame, std::move(buffers))
                                  : pool.ReferenceTo(frame);
    };
    Frame copy = hold(std::move(recycled));
    if (copy == nullptr) {
        DropAllFrameCaches();
        copy = hold(nullptr);
    }
    if (copy == nullptr) {
        return;
    }
    Entry entry;
    entry.bytes = BytesHeldBy(*copy);
    entry.displayStart = displayStart;
    entry.frame = std::move(copy);
    frameBytes_ = entry.bytes;
    bytes_ += entry.bytes;
    pool.bytes += entry.bytes;
    entries_.emplace(sample, std::move(entry));
    // The copy's alignment may take a little more than the estimate.
    pool.Trim();
}

uint32_t FrameCache::FramesThatFit(uint64_t frameBytes) const {
    const FrameCachePool& pool = Pool();
    const uint64_t each = frameBytes_ != 0 ? frameBytes_ : frameBytes;
    if (each == 0) {
        return 0;
    }
    const uint64_t frames = std::min(pool.perMediaBound, pool.allMediaBound) / each;
    return static_cast<uint32_t>(std::min<uint64_t>(frames, std::numeric_limits<uint32_t>::max()));
}

void FrameCache::Clear() {
    while (!entries_.empty()) {
        (void)Evict(entries_.begin());
    }
}

double FrameCache::EvictionRank(int64_t displayStart) const {
    const double distance = static_cast<double>(displayStart) - static_cast<double>(position_);
    const bool behind = movedBackward_ ? distance > 0 : distance < 0;
    return std::abs(distance) * (behind ? kBehindWeight : 1);
}

std::map<uint32_t, FrameCache::Entry>::iterator FrameCache::FirstToGo() {
    auto first = entries_.begin();
    double highest = -1;
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        const double rank = EvictionRank(entry->second.displayStart);
        if (rank > highest) {
            highest = rank;
            first = entry;
        }
    }
    return first;
}

double FrameCache::FirstToGoRank() const {
    double highest = -1;
    for (const auto& entry : entries_) {
        highest = std::max(highest, EvictionRank(entry.second.displayStart));
    }
    return highest;
}

Frame FrameCache::Evict(std::map<uint32_t, Entry>::iterator entry) {
    bytes_ -= entry->second.bytes;
    Pool().bytes -= entry->second.bytes;
    Frame frame = std::move(entry->second.frame);
    entries_.erase(entry);
    return frame;
}

// Lets frames go so that `bytes` more fit under both bounds: this media's own first, then those
// of the media shown least recently; the last frame let go is left in `released`. False,
// letting go of nothing of this media's that ranks below it, when a frame of that rank would be
// the first to go.
bool FrameCache::MakeRoom(uint64_t bytes, double rank, Frame* released) {
    FrameCachePool& pool = Pool();
    if (bytes > pool.perMediaBound || bytes > pool.allMediaBound) {
        return false;
    }
    while (bytes_ + bytes > pool.perMediaBound) {
        if (FirstToGoRank() <= rank) {
            return false;
        }
        *released = Evict(FirstToGo());
    }
    while (pool.bytes + bytes > pool.allMediaBound) {
        if (FrameCache* other = pool.LeastRecentlyShown(this)) {
            *released = other->Evict(other->FirstToGo());
            continue;
        }
        if (entries_.empty() || FirstToGoRank() <= rank) {
            return false;
        }
        *released = Evict(FirstToGo());
    }
    return true;
}

void DropAllFrameCaches() {
    for (FrameCache* cache : Pool().caches) {
        cache->Clear();
    }
}

}  // namespace engine

namespace engine_control {

void SetFrameCacheBounds(uint64_t perMediaBytes, uint64_t allMediaBytes) {
    std::lock_guard<std::recursive_mutex> lock(engine::EngineLock());
    engine::FrameCachePool& pool = engine::Pool();
    pool.perMediaBound = perMediaBytes;
    pool.allMediaBound = allMediaBytes;
    pool.Trim();
}

void UseDefaultFrameCacheBounds() {
    SetFrameCacheBounds(engine::kDefaultPerMediaBound, engine::kDefaultAllMediaBound);
}

uint64_t FrameCacheBytes() {
    std::lock_guard<std::recursive_mutex> lock(engine::EngineLock());
    return engine::Pool().bytes;
}

uint64_t FrameCacheBytes(const void* media) {
    std::lock_guard<std::recursive_mutex> lock(engine::EngineLock());
    const MediaRecord* record = engine::FindLiveMedia(media);
    for (const engine::FrameCache* cache : engine::Pool().caches) {
        if (record != nullptr && cache->BelongsTo(*record)) {
            return cache->Bytes();
        }
    }
    return 0;
}

void FailNextFrameCacheCopy() {
    std::lock_guard<std::recursive_mutex> lock(engine::EngineLock());
    engine::Pool().failNextCopy = true;
}

}  // namespace engine_control
