#include "platform/engine/video/frame_rendering.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/engine/base/engine_control.h"
#include "platform/engine/model/editing.h"
#include "platform/engine/model/sample_descriptions.h"
#include "platform/engine/quickdraw/gworlds.h"
#if ZYX_WITH_LIBAV
#include "platform/engine/video/video_decoding.h"
#endif

namespace engine {
namespace {

std::atomic<uint64_t> samplesDecoded{0};
std::atomic<int64_t> sampleDecodeDelay{0};  // milliseconds of the test clock

constexpr OSType kRawFormat = FourCC("raw ");

// An affine map x' = a x + c y + tx, y' = b x + d y + ty, as QuickTime's matrices are applied
// (the perspective column is not used for drawing).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

Affine FromMatrix(const Matrix& matrix) {
    auto fixed = [](Fixed value) { return value / 65536.0; };
    return {fixed(matrix[0]), fixed(matrix[1]), fixed(matrix[3]),
            fixed(matrix[4]), fixed(matrix[6]), fixed(matrix[7])};
}

// `second` applied after `first`.
Affine Then(const Affine& first, const Affine& second) {
    return {first.a * second.a + first.b * second.c,
            first.a * second.b + first.b * second.d,
            first.c * second.a + first.d * second.c,
            first.c * second.b + first.d * second.d,
            first.tx * second.a + first.ty * second.c + second.tx,
            first.tx * second.b + first.ty * second.d + second.ty};
}

std::optional<Affine> Inverse(const Affine& m) {
    const double determinant = m.a * m.d - m.b * m.c;
    if (!std::isfinite(determinant) || std::fabs(determinant) < 1e-12) {
        return std::nullopt;
    }
    Affine inverse;
    inverse.a = m.d / determinant;
    inverse.b = -m.b / determinant;
    inverse.c = -m.c / determinant;
    inverse.d = m.a / determinant;
    inverse.tx = -(m.tx * inverse.a + m.ty * inverse.c);
    inverse.ty = -(m.tx * inverse.b + m.ty * inverse.d);
    return inverse;
}

bool IsVisualTrack(const TrackRecord& track) {
    return track.media != nullptr && track.media->handlerType == VideoMediaType &&
           track.width > 0 && track.height > 0;
}

bool IsSelected(const TrackRecord& track, TrackSelection selection) {
    if ((track.flags & kTrackEnabled) == 0 || !IsVisualTrack(track)) {
        return false;
    }
    return selection != TrackSelection::poster ||
           (QuickTimeTrackFlags(track) & kTrackInPoster) != 0;
}

// Where a track's frame is drawn and how it is decoded for it.
struct FrameRequest {
    std::optional<ImageSize> drawnSize;
    const FrameDestination* destination = nullptr;
    DecodingUse use = DecodingUse::pictures;
    DecodeBudget* budget = nullptr;
};

#if ZYX_WITH_LIBAV
// The track's frame at that time, when it has one drawn here: from the media's decoder, which
// keeps the image, converted to the drawn size when there is one, or straight into the
// destination.
VideoFrame TrackFrameAt(const TrackRecord& track, int64_t time, TimeScale movieScale,
                        const FrameRequest& request, std::optional<DecodedImage>*) {
    const std::optional<int64_t> mediaTime = TrackMediaTimeAt(track, time, movieScale);
    return mediaTime ? VideoFrameAt(*track.media, *mediaTime, request.drawnSize, request.use,
                                    request.budget, request.destination)
                     : VideoFrame{};
}
#else
// The track's frame at that time, when it is an uncompressed one, decoded into `decoded` at its
// own size.
VideoFrame TrackFrameAt(const TrackRecord& track, int64_t time, TimeScale movieScale,
                        const FrameRequest&, std::optional<DecodedImage>* decoded) {
    const std::optional<int64_t> mediaTime = TrackMediaTimeAt(track, time, movieScale);
    if (!mediaTime) {
        return {};
    }
    const MediaRecord& media = *track.media;
    MediaSample sample;
    if (FindSampleAtTime(media, *mediaTime, &sample) != noErr || sample.descriptionIndex == 0 ||
        sample.descriptionIndex > media.sampleDescriptions.size()) {
        return {};
    }
    std::vector<uint8_t> bytes;
    if (ReadSampleBytes(media, sample, &bytes) != noErr) {
        return {};
    }
    CountSampleDecoded();
    *decoded =
        DecodeUncompressedSample(media.sampleDescriptions[sample.descriptionIndex - 1], bytes);
    return {decoded->has_value() ? &**decoded : nullptr, false};
}
#endif

uint32_t Opaque(uint32_t argb) {
    return argb | 0xFF000000u;
}

// A, R, G, B in memory order, stored as one word: a 4K frame is drawn thirty times a second.
void StorePixel(unsigned char* at, uint32_t argb) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint32_t word = __builtin_bswap32(argb);
#else
    const uint32_t word = argb;
#endif
    std::memcpy(at, &word, sizeof word);
}

// A row of an image drawn at its own size, each pixel made opaque and stored as StorePixel does:
// four at a time where the processor has SSE2, which every target of ours has.
void StoreRow(unsigned char* to, const uint32_t* from, std::size_t count) {
    std::size_t index = 0;
#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; index + 4 <= count; index += 4) {
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + index));
        pixels = _mm_or_si128(pixels, alpha);
        // Each word's bytes reversed: its two halves swapped, then the two bytes of each half.
        pixels = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, 0xB1), 0xB1);
        pixels = _mm_or_si128(_mm_slli_epi16(pixels, 8), _mm_srli_epi16(pixels, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + index * 4), pixels);
    }
#endif
    for (; index < count; ++index) {
        StorePixel(to + index * 4, Opaque(from[index]));
    }
}

// The size in target pixels of the track's rectangle, when the matrices only scale and move it,
// so that a decoder can convert its frame to that size at once; none when they rotate or shear
// it, or it would be larger than a graphics world.
std::optional<ImageSize> DrawnSize(const TrackRecord& track, const Affine& trackToTarget) {
    if (trackToTarget.b != 0 || trackToTarget.c != 0) {
        return std::nullopt;
    }
    const double width = std::round(std::fabs(trackToTarget.a) * track.width / 65536.0);
    const double height = std::round(std::fabs(trackToTarget.d) * track.height / 65536.0);
    if (!(width >= 1 && height >= 1 && width <= kLargestGWorldSide &&
          height <= kLargestGWorldSide)) {
        return std::nullopt;
    }
    return ImageSize{static_cast<int>(width), static_cast<int>(height)};
}

// The target's pixels under the track's rectangle, when the matrices only move it by whole pixels
// and scale it to exactly the drawn size, with nothing of it outside the target: there the frame
// can be converted straight into the target, each pixel landing where drawing would put it.
std::optional<FrameDestination> DestinationFor(const TrackRecord& track,
                                               const Affine& trackToTarget,
                                               std::optional<ImageSize> drawnSize,
                                               const PixelTarget& target) {
    if (!drawnSize || trackToTarget.a <= 0 || trackToTarget.d <= 0 ||
        trackToTarget.a * track.width / 65536.0 != drawnSize->width ||
        trackToTarget.d * track.height / 65536.0 != drawnSize->height ||
        trackToTarget.tx != std::floor(trackToTarget.tx) ||
        trackToTarget.ty != std::floor(trackToTarget.ty)) {
        return std::nullopt;
    }
    const double column = trackToTarget.tx - target.left;
    const double row = trackToTarget.ty - target.top;
    if (column < 0 || row < 0 || column + drawnSize->width > target.width ||
        row + drawnSize->height > target.height) {
        return std::nullopt;
    }
    return FrameDestination{target.pixels + static_cast<std::ptrdiff_t>(row) * target.rowBytes +
                                static_cast<std::ptrdiff_t>(column) * 4,
                            target.rowBytes, *drawnSize};
}

struct TargetArea {
    int firstColumn, lastColumn, firstRow, lastRow;
};

// DrawImage for a map without rotation or shear, where the image column depends only on the
// target column and the image row only on the target row: each is worked out once, not for
// every pixel, with the same arithmetic.
void DrawUnrotated(const DecodedImage& image, const Affine& fromTarget, const PixelTarget& target,
                   const TargetArea& area) {
    std::vector<int> imageColumns;
    imageColumns.reserve(static_cast<std::size_t>(area.lastColumn - area.firstColumn));
    for (int column = area.firstColumn; column < area.lastColumn; ++column) {
        const double h = target.left + column + 0.5;
        const double x = std::floor(fromTarget.a * h + fromTarget.tx);
        imageColumns.push_back(x < 0 || x >= image.width ? -1 : static_cast<int>(x));
    }
    // An image drawn at its own size takes consecutive columns: those rows are plain copies.
    const bool consecutive =
        !imageColumns.empty() && imageColumns.front() >= 0 &&
        std::adjacent_find(imageColumns.begin(), imageColumns.end(), [](int left, int right) {
            return right != left + 1;
        }) == imageColumns.end();
    for (int row = area.firstRow; row < area.lastRow; ++row) {
        const double v = target.top + row + 0.5;
        const double y = std::floor(fromTarget.d * v + fromTarget.ty);
        if (y < 0 || y >= image.height) {
            continue;
        }
        const uint32_t* source = image.pixels.data() + static_cast<std::size_t>(y) *
                                                           static_cast<std::size_t>(image.width);
        unsigned char* line = target.pixels + static_cast<std::ptrdiff_t>(row) * target.rowBytes;
        if (consecutive) {
            StoreRow(line + static_cast<std::ptrdiff_t>(area.firstColumn) * 4,
                     source + imageColumns.front(), imageColumns.size());
            continue;
        }
        for (int column = area.firstColumn; column < area.lastColumn; ++column) {
            const int x = imageColumns[static_cast<std::size_t>(column - area.firstColumn)];
            if (x >= 0) {
                StorePixel(line + static_cast<std::ptrdiff_t>(column) * 4, Opaque(source[x]));
            }
        }
    }
}

// Draws the image under `toTarget` (image pixels to box coordinates), nearest pixel, each target
// pixel taking the image pixel under its centre.
void DrawImage(const DecodedImage& image, const Affine& toTarget, const PixelTarget& target) {
    const std::optional<Affine> fromTarget = Inverse(toTarget);
    if (!fromTarget) {
        return;
    }
    double left = 0, right = 0, top = 0, bottom = 0;
    bool first = true;
    for (const auto& corner : {std::pair<double, double>{0, 0},
                               {double(image.width), 0},
                               {0, double(image.height)},
                               {double(image.width), double(image.height)}}) {
        const double h = toTarget.a * corner.first + toTarget.c * corner.second + toTarget.tx;
        const double v = toTarget.b * corner.first + toTarget.d * corner.second + toTarget.ty;
        left = first ? h : std::min(left, h);
        right = first ? h : std::max(right, h);
        top = first ? v : std::min(top, v);
        bottom = first ? v : std::max(bottom, v);
        first = false;
    }
    // Rows and columns of the target the image can reach, clipped to the target before they
    // become integers, however far the matrices put the image.
    auto clipped = [](double value, int limit) {
        return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(limit)));
    };
    const int firstColumn = clipped(std::floor(left) - target.left, target.width);
    const int lastColumn = clipped(std::ceil(right) - target.left, target.width);
    const int firstRow = clipped(std::floor(top) - target.top, target.height);
    const int lastRow = clipped(std::ceil(bottom) - target.top, target.height);
    if (fromTarget->b == 0 && fromTarget->c == 0) {
        DrawUnrotated(image, *fromTarget, target, {firstColumn, lastColumn, firstRow, lastRow});
        return;
    }
    for (int row = firstRow; row < lastRow; ++row) {
        const double v = target.top + row + 0.5;
        unsigned char* line = target.pixels + static_cast<std::ptrdiff_t>(row) * target.rowBytes;
        for (int column = firstColumn; column < lastColumn; ++column) {
            const double h = target.left + column + 0.5;
            const double x = std::floor(fromTarget->a * h + fromTarget->c * v + fromTarget->tx);
            const double y = std::floor(fromTarget->b * h + fromTarget->d * v + fromTarget->ty);
            if (x < 0 || y < 0 || x >= image.width || y >= image.height) {
                continue;
            }
            const std::size_t index =
                static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x);
            StorePixel(line + static_cast<std::ptrdiff_t>(column) * 4, Opaque(image.pixels[index]));
        }
    }
}

// The movie's time drawn at `time`: at its end, its last frame.
int64_t TimeShown(const MovieRecord& movie, int64_t time) {
    const int64_t duration = movie.Duration();
    return time >= duration && duration > 0 ? duration - 1 : time;
}

std::vector<const TrackRecord*> SelectedTracks(const MovieRecord& movie, TrackSelection selection) {
    std::vector<const TrackRecord*> tracks;
    for (const auto& track : movie.tracks) {
        if (IsSelected(*track, selection)) {
            tracks.push_back(track.get());
        }
    }
    return tracks;
}

// Draws the tracks at `time` into the target, back layers first; at the movie's end its last
// frame.
void RenderTracks(const MovieRecord& movie, int64_t time, std::vector<const TrackRecord*> tracks,
                  const PixelTarget& target, DecodeBudget* budget) {
    time = TimeShown(movie, time);
    // Lower layers are in front, so they are drawn last.
    std::stable_sort(tracks.begin(), tracks.end(), [](const TrackRecord* x, const TrackRecord* y) {
        return x->layer > y->layer;
    });
    const Affine movieMatrix = FromMatrix(movie.matrix);
    const DecodingUse use = UseAtRate(movie.timeBase.Rate());
    for (const TrackRecord* track : tracks) {
        const Affine trackToTarget = Then(FromMatrix(track->matrix), movieMatrix);
        FrameRequest request{DrawnSize(*track, trackToTarget), nullptr, use, budget};
        const std::optional<FrameDestination> destination =
            DestinationFor(*track, trackToTarget, request.drawnSize, target);
        request.destination = destination ? &*destination : nullptr;
        std::optional<DecodedImage> decodedHere;
        const VideoFrame frame = TrackFrameAt(*track, time, movie.timeScale, request, &decodedHere);
        const DecodedImage* image = frame.image;
        if (frame.drawn || image == nullptr) {
            continue;
        }
        // The image fills the track's own rectangle, which the matrices place in the box.
        Affine toTrack;
        toTrack.a = track->width / 65536.0 / image->width;
        toTrack.d = track->height / 65536.0 / image->height;
        DrawImage(*image, Then(toTrack, trackToTarget), target);
    }
}

}  // namespace

void CountSampleDecoded() {
    ++samplesDecoded;
    if (const int64_t delay = sampleDecodeDelay.load(); delay > 0) {
        engine_control::AdvanceTestClock(delay);
    }
}

std::optional<DecodedImage> DecodeUncompressedSample(const SampleDescriptionEntry& description,
                                                     const std::vector<uint8_t>& bytes) {
    const std::optional<ImageFields> fields = ReadImageFields(description);
    if (description.format != kRawFormat || !fields) {
        return std::nullopt;
    }
    const int width = fields->width;
    const int height = fields->height;
    const int depth = fields->depth;
    if (!FitsAGWorld(width, height) || (depth != 24 && depth != 32)) {
        return std::nullopt;
    }
    const std::size_t bytesPerPixel = static_cast<std::size_t>(depth) / 8;
    const std::size_t packedRow = static_cast<std::size_t>(width) * bytesPerPixel;
    // Padded rows all have the same length, so the sample's size tells it.
    const std::size_t rowBytes = bytes.size() / static_cast<std::size_t>(height);
    if (rowBytes < packedRow) {
        return std::nullopt;
    }
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        const uint8_t* in = bytes.data() + rowBytes * static_cast<std::size_t>(row);
        uint32_t* out = image.pixels.data() + static_cast<std::size_t>(row) * width;
        for (int column = 0; column < width; ++column, in += bytesPerPixel) {
            out[column] =
                depth == 24
                    ? 0xFF000000u | uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2]
                    : uint32_t{in[0]} << 24 | uint32_t{in[1]} << 16 | uint32_t{in[2]} << 8 | in[3];
        }
    }
    return image;
}

void RenderMovieFrame(const MovieRecord& movie, int64_t time, TrackSelection selection,
                      const PixelTarget& target, DecodeBudget* budget) {
    RenderTracks(movie, time, SelectedTracks(movie, selection), target, budget);
}

void PrerollMovieFrames(const MovieRecord& movie, int64_t time, Fixed rate) {
#if ZYX_WITH_LIBAV
    time = TimeShown(movie, time);
    for (const TrackRecord* track : SelectedTracks(movie, TrackSelection::enabled)) {
        if (const std::optional<int64_t> mediaTime =
                TrackMediaTimeAt(*track, time, movie.timeScale)) {
            PrerollVideoFrame(*track->media, *mediaTime, UseAtRate(rate));
        }
    }
#else
    // The engine's own frames decode as they are drawn, at once.
    (void)movie;
    (void)time;
    (void)rate;
#endif
}

void RenderTrackFrame(const TrackRecord& track, int64_t time, const PixelTarget& target) {
    if (IsVisualTrack(track)) {
        RenderTracks(*track.movie, time, {&track}, target, nullptr);
    }
}

}  // namespace engine

namespace engine_control {

uint64_t DecodedSampleCount() {
    return engine::samplesDecoded;
}

void ResetDecodedSampleCount() {
    engine::samplesDecoded = 0;
}

void SetSampleDecodeDelay(int64_t milliseconds) {
    engine::sampleDecodeDelay = milliseconds;
}

}  // namespace engine_control
