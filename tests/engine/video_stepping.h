// Stepping through a movie's video as the plugin's stepping methods do, for tests comparing the
// times GetMovieNextInterestingTime visits with what a reference reader finds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/engine/base/movie_toolbox.h"

namespace stepping_test {

constexpr int16_t kMediaEdit = 2;
constexpr int16_t kSyncSample = 8;
constexpr int16_t kStep = 16;
constexpr int16_t kPartialSyncSample = 32;
constexpr int16_t kEdgeOK = 0x4000;
constexpr OSType kVideo = VideoMediaType;

struct Step {
    TimeValue time;
    TimeValue duration;
    int frame = -1;  // the display frame shown, where the test knows it; not compared

    bool operator==(const Step& other) const {
        return time == other.time && duration == other.duration;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Step& step) {
    return out << step.time << "+" << step.duration;
}

// Every element of that kind the movie's video steps through: forward from 0 (the one at 0
// counts), or backward from the end. A search that stands still fails the test.
inline std::vector<Step> StepThrough(Movie movie, bool backward = false, int16_t kind = kStep) {
    std::vector<Step> steps;
    const Fixed rate = backward ? -0x10000 : 0;
    TimeValue time = backward ? GetMovieDuration(movie) : 0;
    int16_t flags = backward ? kind : kind | kEdgeOK;
    for (;;) {
        TimeValue found = 0;
        TimeValue duration = 0;
        GetMovieNextInterestingTime(movie, flags, 1, &kVideo, time, rate, &found, &duration);
        if (found < 0) {
            EXPECT_EQ(duration, 0);
            return steps;
        }
        if (!steps.empty() && (backward ? found >= time : found <= time)) {
            ADD_FAILURE() << "the search stands still at " << found;
            return steps;
        }
        steps.push_back({found, duration});
        time = found;
        flags = kind;
    }
}

}  // namespace stepping_test
