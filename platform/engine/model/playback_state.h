// What a movie keeps for playing that is not saved in its file: the active segment, the play
// hints, the graphics world it draws into and whether it must be redrawn.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/engine/model/time_base.h"
#include "quicktime/quicktime.h"

namespace engine {

struct PlaybackState {
    // The part of the movie that plays, in the movie's scale; none means the whole movie.
    std::optional<TimeBounds> activeSegment;
    int32_t playHints = 0;
    // Null until SetMovieGWorld names a port. The port is checked for being live before use.
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // Set by UpdateMovie; the next drawing pass redraws the whole frame and clears it.
    bool needsRedraw = false;
    // What the last drawing pass showed, so that a pass draws only when the frame would differ.
    struct DrawnFrame {
        int64_t time = 0;
        CGrafPtr port = nullptr;
        std::array<Fixed, 9> matrix{};
    };
    std::optional<DrawnFrame> drawn;
};

}  // namespace engine
