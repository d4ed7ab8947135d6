// Movie Toolbox routines on the values a movie header keeps: duration, poster, selection,
// preferred rate and volume, the movie's box and matrix; and the current volume.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/model/movie_box.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/toolbox/routine_arguments.h"

using engine::MovieArgument;
using engine::RoutineCall;

namespace {

using engine::SetSavedValue;

struct Bounds {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool empty = true;
};

double FromFixed(Fixed value) {
    return value / 65536.0;
}

Fixed ToFixed(double value) {
    const double scaled = std::round(value * 65536.0);
    return static_cast<Fixed>(std::clamp(scaled, double{std::numeric_limits<Fixed>::min()},
                                         double{std::numeric_limits<Fixed>::max()}));
}

// The rectangle under the matrix's scale, skew and translation.
Bounds Transform(const engine::Matrix& matrix, const Bounds& rect) {
    const double a = FromFixed(matrix[0]), b = FromFixed(matrix[1]);
    const double c = FromFixed(matrix[3]), d = FromFixed(matrix[4]);
    const double x = FromFixed(matrix[6]), y = FromFixed(matrix[7]);
    Bounds result;
    const double corners[4][2] = {{rect.left, rect.top},
                                  {rect.right, rect.top},
                                  {rect.left, rect.bottom},
                                  {rect.right, rect.bottom}};
    for (const auto& corner : corners) {
        const double h = a * corner[0] + c * corner[1] + x;
        const double v = b * corner[0] + d * corner[1] + y;
        if (result.empty) {
            result = {h, v, h, v, false};
        } else {
            result.left = std::min(result.left, h);
            result.right = std::max(result.right, h);
            result.top = std::min(result.top, v);
            result.bottom = std::max(result.bottom, v);
        }
    }
    return result;
}

// A track's rectangle under its matrix, before the movie's.
Bounds TrackBounds(const TrackRecord& track) {
    return Transform(track.matrix, {0, 0, FromFixed(track.width), FromFixed(track.height), false});
}

// The union of the enabled visual tracks' rectangles, before the movie's matrix.
Bounds NaturalBounds(const MovieRecord& movie) {
    Bounds total;
    for (const auto& track : movie.tracks) {
        if ((track->flags & engine::kTrackEnabled) == 0 || track->width <= 0 ||
            track->height <= 0) {
            continue;
        }
        const Bounds own = TrackBounds(*track);
        if (total.empty) {
            total = own;
        } else {
            total.left = std::min(total.left, own.left);
            total.top = std::min(total.top, own.top);
            total.right = std::max(total.right, own.right);
            total.bottom = std::max(total.bottom, own.bottom);
        }
    }
    return total;
}

int16_t ToCoordinate(double value) {
    return static_cast<int16_t>(std::clamp(std::round(value), -32768.0, 32767.0));
}

}  // namespace

extern "C" TimeValue GetMovieDuration(Movie movie) {
    RoutineCall call("GetMovieDuration", movie);
    const MovieRecord* record = MovieArgument(call, movie);
    return record == nullptr ? 0 : engine::AsTimeValue(record->Duration());
}

extern "C" TimeValue GetMoviePosterTime(Movie movie) {
    RoutineCall call("GetMoviePosterTime", movie);
    const MovieRecord* record = MovieArgument(call, movie);
    return record == nullptr ? 0 : engine::AsTimeValue(record->posterTime);
}

extern "C" void SetMoviePosterTime(Movie movie, TimeValue posterTime) {
    RoutineCall call("SetMoviePosterTime", movie, posterTime);
    MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return;
    }
    if (posterTime < 0 || posterTime > record->Duration()) {
        call.Fail(invalidTime);
        return;
    }
    SetSavedValue(*record, record->posterTime, posterTime);
}

extern "C" void GetMovieSelection(Movie movie, TimeValue* selectionTime,
                                  TimeValue* selectionDuration) {
    RoutineCall call("GetMovieSelection", movie, selectionTime, selectionDuration);
    const MovieRecord* record = MovieArgument(call, movie);
    if (selectionTime != nullptr) {
        *selectionTime = record == nullptr ? 0 : engine::AsTimeValue(record->selectionTime);
    }
    if (selectionDuration != nullptr) {
        *selectionDuration = record == nullptr ? 0 : engine::AsTimeValue(record->selectionDuration);
    }
}

extern "C" void SetMovieSelection(Movie movie, TimeValue selectionTime,
                                  TimeValue selectionDuration) {
    RoutineCall call("SetMovieSelection", movie, selectionTime, selectionDuration);
    MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return;
    }
    if (selectionTime < 0) {
        call.Fail(invalidTime);
        return;
    }
    if (selectionDuration < 0) {
        call.Fail(invalidDuration);
        return;
    }
    // The selection is pinned to the movie.
    const int64_t duration = record->Duration();
    const int64_t start = std::min<int64_t>(selectionTime, duration);
    const int64_t length = std::min<int64_t>(selectionDuration, duration - start);
    if (record->selectionTime != start || record->selectionDuration != length) {
        record->selectionTime = start;
        record->selectionDuration = length;
        record->changed = true;
    }
}

extern "C" Fixed GetMoviePreferredRate(Movie movie) {
    RoutineCall call("GetMoviePreferredRate", movie);
    const MovieRecord* record = MovieArgument(call, movie);
    return record == nullptr ? 0 : record->preferredRate;
}

extern "C" void SetMoviePreferredRate(Movie movie, Fixed rate) {
    RoutineCall call("SetMoviePreferredRate", movie, rate);
    if (MovieRecord* record = MovieArgument(call, movie)) {
        SetSavedValue(*record, record->preferredRate, rate);
    }
}

extern "C" int16_t GetMoviePreferredVolume(Movie movie) {
    RoutineCall call("GetMoviePreferredVolume", movie);
    const MovieRecord* record = MovieArgument(call, movie);
    return record == nullptr ? 0 : record->preferredVolume;
}

extern "C" void SetMoviePreferredVolume(Movie movie, int16_t volume) {
    RoutineCall call("SetMoviePreferredVolume", movie, volume);
    if (MovieRecord* record = MovieArgument(call, movie)) {
        SetSavedValue(*record, record->preferredVolume, volume);
    }
}

extern "C" int16_t GetMovieVolume(Movie movie) {
    RoutineCall call("GetMovieVolume", movie);
    const MovieRecord* record = MovieArgument(call, movie);
    return record == nullptr ? 0 : record->volume;
}

// The current volume is not saved, so changing it leaves the changed flag alone.
extern "C" void SetMovieVolume(Movie movie, int16_t volume) {
    RoutineCall call("SetMovieVolume", movie, volume);
    if (MovieRecord* record = MovieArgument(call, movie)) {
        record->volume = volume;
    }
}

extern "C" void GetMovieMatrix(Movie movie, Fixed matrix[9]) {
    RoutineCall call("GetMovieMatrix", movie, matrix);
    const MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return;
    }
    if (matrix == nullptr) {
        call.Fail(paramErr);
        return;
    }
    std::copy(record->matrix.begin(), record->matrix.end(), matrix);
}

extern "C" void SetMovieMatrix(Movie movie, const Fixed matrix[9]) {
    RoutineCall call("SetMovieMatrix", movie, matrix);
    MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return;
    }
    // A null matrix is the identity, as in QuickTime.
    engine::Matrix updated = engine::kIdentityMatrix;
    if (matrix != nullptr) {
        std::copy(matrix, matrix + 9, updated.begin());
    }
    SetSavedValue(*record, record->matrix, updated);
}

namespace {

// Bounds before the movie's matrix as a box after it.
Rect BoxOf(const MovieRecord& movie, const Bounds& natural) {
    Rect result{};
    if (natural.empty) {
        // No visual content: an empty box where the movie's matrix puts the origin.
        const Bounds origin = Transform(movie.matrix, {0, 0, 0, 0, false});
        result.left = result.right = ToCoordinate(origin.left);
        result.top = result.bottom = ToCoordinate(origin.top);
        return result;
    }
    const Bounds box = Transform(movie.matrix, natural);
    result.left = ToCoordinate(box.left);
    result.top = ToCoordinate(box.top);
    result.right = ToCoordinate(box.right);
    result.bottom = ToCoordinate(box.bottom);
    return result;
}

}  // namespace

Rect engine::MovieBox(const MovieRecord& movie) {
    return BoxOf(movie, NaturalBounds(movie));
}

Rect engine::TrackBox(const TrackRecord& track) {
    if (track.width <= 0 || track.height <= 0) {
        return BoxOf(*track.movie, Bounds{});
    }
    return BoxOf(*track.movie, TrackBounds(track));
}

extern "C" void GetMovieBox(Movie movie, Rect* boxRect) {
    RoutineCall call("GetMovieBox", movie, boxRect);
    const MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return;
    }
    if (boxRect == nullptr) {
        call.Fail(paramErr);
        return;
    }
    *boxRect = engine::MovieBox(*record);
}

// Changes the movie's matrix to scale and move its natural bounds onto the box.
extern "C" void SetMovieBox(Movie movie, const Rect* boxRect) {
    RoutineCall call("SetMovieBox", movie, boxRect);
    MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return;
    }
    if (boxRect == nullptr) {
        call.Fail(paramErr);
        return;
    }
    if (boxRect->right < boxRect->left || boxRect->bottom < boxRect->top) {
        call.Fail(invalidRect);
        return;
    }
    const Bounds natural = NaturalBounds(*record);
    engine::Matrix matrix = engine::kIdentityMatrix;
    double scaleH = 1;
    double scaleV = 1;
    if (!natural.empty && natural.right > natural.left && natural.bottom > natural.top) {
        scaleH = (boxRect->right - boxRect->left) / (natural.right - natural.left);
        scaleV = (boxRect->bottom - boxRect->top) / (natural.bottom - natural.top);
    }
    const double left = natural.empty ? 0 : natural.left;
    const double top = natural.empty ? 0 : natural.top;
    matrix[0] = ToFixed(scaleH);
    matrix[4] = ToFixed(scaleV);
    matrix[6] = ToFixed(boxRect->left - left * scaleH);
    matrix[7] = ToFixed(boxRect->top - top * scaleV);
    SetSavedValue(*record, record->matrix, matrix);
}
