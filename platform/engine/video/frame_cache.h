// Decoded frames kept per media, in the decoder's own format (copies of libavcodec's frames before
// conversion, so that a new graphics world or box, which only change the conversion, keeps them
// good), so that a frame asked for again is converted from memory instead of decoded again from
// its sync sample: stepping backward, playing at a negative rate, a picture at a time whose group
// was decoded on the way to another. Keyed by sample, so edits only change which one is asked for.
//
// Bounds. Each media keeps at most 64 MB of frames and all media together 256 MB, a quarter of
// what a 32-bit process can count on; engine_control sets others for tests. Within a media the
// frame farthest from where it is shown goes first, those on the side it moves away from counting
// four times their distance, so that the frames around the position stay. Over the bound for all
// media, the frames of the media shown least recently go first. When memory runs short every
// cache is let go at once.
//
// Stepping backward. libavcodec starts only from a sync sample: a kept frame cannot start a
// decoder, and a decoder cannot be copied, only moved on. Every frame of a group shown backward
// therefore comes from a run from the sync sample that reached it, and since runs give frames out
// in display order while they are asked for in reverse, one run can supply only the frames memory
// holds until they are shown. With room for W frames the cheapest order is a window: asked for
// frame i while stepping backward (a move back of at most 4 frames, or a second move back), the
// decoder runs from the sync sample to i, leaving out the frames before i - W + 1 that no other
// frame refers to (AVDISCARD_NONREF), and keeps the W frames up to i; the next W - 1 steps back
// are served from them, and the step after runs again to the next window's end. Going back
// through a group of G frames so costs G / W runs, about G / 2W samples a frame, of which only
// the reference frames decode in full. No arrangement of kept frames does better without a way to
// resume a decoder from a kept state. A group that fits is decoded once: 480x352 frames take
// 250 KB, so a 250-frame group takes 63 MB. A 1080p frame takes 3 MB: W is 20, and going back
// through a 250-frame group hands the decoder about 8 samples a frame. The runs decode on frame
// threads and are drained once the frames up to i are in (decoding_threads.h), which makes them
// several times as fast on streams of one slice a frame; the decoder and the frames its threads
// hold go once a run is done, so between steps the media holds only the window.
//
// Moving forward or jumping, the frames the decoder gives out on the way are kept, those within
// the window before the picture: they were decoded whole anyway (the frames others refer to, and
// every frame of a forward step), so keeping them costs a copy, and they are there when the
// direction turns. A jump decodes no more than without the cache.
//
// Playing. A playing movie's frames are kept as references to the decoder's own buffers, not
// copies: a copy of each frame would take a third of the calling thread's time when frames come
// as fast as the cores decode them. A reference let go returns its buffer to the decoder's pool,
// which the next frame decoded takes, so the pool grows by the frames kept and no more; when
// memory runs short the decoder is let go with the caches (video_decoding.cpp), and its pool
// with it.
#pragma once

#include <cstdint>
#include <map>

#include "platform/engine/base/libav_records.h"
#include "platform/engine/model/movie_model.h"

namespace engine {

class FrameCache {
  public:
    explicit FrameCache(const MediaRecord& media);
    ~FrameCache();
    FrameCache(const FrameCache&) = delete;
    FrameCache& operator=(const FrameCache&) = delete;

    // The media is now shown at `displayStart` (media scale), a frame that starts then: the
    // frames around it are the last to go.
    void MoveTo(int64_t displayStart, int64_t frameDuration);
    // Whether the last moves went backward, one step at a time or more than one: the next frames
    // asked for are likely those before.
    [[nodiscard]] bool SteppingBackward() const;

    // The kept frame of that sample (1-based), or null.
    [[nodiscard]] const AVFrame* Find(uint32_t sample);
    // How a frame is kept: in buffers of its own, or referring to the decoder's.
    enum class Held { copy, reference };
    // Keeps `frame` as the frame of that sample, shown from `displayStart`, unless it would be
    // the first to go. Memory that runs short lets every cache go and tries once more; a frame
    // still not held is simply not kept.
    void Keep(uint32_t sample, int64_t displayStart, const AVFrame& frame, Held held = Held::copy);
    // How many frames of `frameBytes` (the kept frames' size once there is one) the bounds hold.
    [[nodiscard]] uint32_t FramesThatFit(uint64_t frameBytes) const;
    void Clear();

    [[nodiscard]] bool BelongsTo(const MediaRecord& media) const { return media_ == &media; }
    [[nodiscard]] uint64_t Bytes() const { return bytes_; }

  private:
    struct Entry {
        Frame frame;
        int64_t displayStart = 0;
        uint64_t bytes = 0;
    };
    friend struct FrameCachePool;

    // How soon an entry at that display start goes: the highest goes first.
    [[nodiscard]] double EvictionRank(int64_t displayStart) const;
    [[nodiscard]] std::map<uint32_t, Entry>::iterator FirstToGo();
    [[nodiscard]] double FirstToGoRank() const;
    [[nodiscard]] Frame Evict(std::map<uint32_t, Entry>::iterator entry);
    [[nodiscard]] bool MakeRoom(uint64_t bytes, double rank, Frame* released);

    const MediaRecord* media_;
    std::map<uint32_t, Entry> entries_;  // by sample number
    uint64_t bytes_ = 0;
    uint64_t frameBytes_ = 0;  // the size of the frames kept; 0 before the first
    uint64_t lastUse_ = 0;     // the pool's clock when the media was last shown
    bool shown_ = false;
    int64_t position_ = 0;  // the display start of the frame shown last
    bool movedBackward_ = false;
    bool steppingBackward_ = false;
};

// Lets go of every kept frame of every media.
void DropAllFrameCaches();

}  // namespace engine
