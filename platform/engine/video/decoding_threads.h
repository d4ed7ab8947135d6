// How a media's video decoder uses the machine's cores, and how long one drawing pass may spend
// decoding.
//
// A movie playing forward decodes with libavcodec's frame threads: each thread decodes a frame of
// its own, so that the decoder keeps up with frames that take longer than their duration on one
// core. Frame threads hold back N - 1 frames before the first comes out, which a single picture or
// a step would wait for, so pictures and steps decode with slice threads (bench/playback_bench
// measures both). Stepping backward is the exception: a run that refills the frame cache's window
// (frame_cache.h) decodes many frames and is drained at its end, so it waits for no delay, and
// for single-slice streams (most H.264) frame threads decode it several times as fast. The
// threads are the codec's: they are joined when the media's decoder is freed.
#pragma once

#include <cstdint>
#include <optional>

#include "quicktime/quicktime.h"

struct AVCodecContext;

namespace engine {

// What the media's frames are decoded for. Changing it reopens the decoder with other threads, so
// it follows the movie's state (playing forward or not), not the caller; steppingBack is chosen
// by the decoder itself for the runs that refill the window while pictures go backward, and is
// kept until a run is needed for something else.
enum class DecodingUse { pictures, playing, steppingBack };

// The use for a movie at that rate.
[[nodiscard]] constexpr DecodingUse UseAtRate(Fixed rate) {
    return rate > 0 ? DecodingUse::playing : DecodingUse::pictures;
}

// Frame threads for a playing decoder: the machine's cores, at most kMostFrameThreads. In a 32-bit
// address space a 4K frame is 12 MB and each frame thread holds its own picture besides the
// references, so more threads than that would cost more memory than they gain speed.
constexpr int kMostFrameThreads = 8;
[[nodiscard]] int FrameThreadCount();

// The frames a decoder with that use holds back before its first comes out (frame threads' delay).
[[nodiscard]] int FramesHeldBackByThreads(DecodingUse use);

// Whether decoders for the two uses are opened with the same threads, so that one serves both.
[[nodiscard]] constexpr bool SameThreads(DecodingUse a, DecodingUse b) {
    return (a == DecodingUse::pictures) == (b == DecodingUse::pictures);
}

// Sets the context's threads for that use; before avcodec_open2.
void SetDecoderThreads(AVCodecContext* context, DecodingUse use);

// One drawing pass's time for decoding while the movie plays: the duration of the first frame it
// decodes, at the movie's rate, from the moment that decoding starts, on the engine's clock (the
// test clock, where it is in use, moves only when told, or by the decode delay below).
struct DecodeBudget {
    Fixed rate = 0;                   // the movie's; nonzero
    std::optional<int64_t> deadline;  // microseconds on the engine's clock, once decoding started
    bool late = false;                // a frame was not out by the deadline and was left
};

// The budget's deadline for a frame of `duration` in `timeScale`, starting now; set only once.
void StartBudget(DecodeBudget& budget, int64_t duration, TimeScale timeScale);

// Whether the budget leaves room for one more sample that takes `sampleCost` microseconds.
[[nodiscard]] bool BudgetAllows(const DecodeBudget& budget, int64_t sampleCost);

}  // namespace engine
