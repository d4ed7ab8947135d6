#include "platform/engine/video/yuv_to_argb.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {
namespace {

constexpr int kBlock = 16;  // pixels a pass of the loop converts

// Frames this large are converted in bands on four threads, the calling one among them: beside
// decoding, more would only wait on memory.
constexpr int64_t kLeastBandedPixels = 1280 * 720;
constexpr int kBands = 4;

#if defined(__SSE2__)

// swscale's coefficients for the colours, as its C converter derives them (65536 is 1), then in
// the 2^13 scale of the products below.
struct Coefficients {
    __m128i lumaOffset;  // 16 for limited range, 0 for full
    __m128i luma, redFromCr, greenFromCb, greenFromCr, blueFromCb;
};

Coefficients CoefficientsFor(const ColourDetails& colours) {
    const int* table = sws_getCoefficients(colours.matrix);
    int64_t crv = table[0], cbu = table[1], cgu = table[2], cgv = table[3];
    int64_t cy = 1 << 16;
    int offset = 16;
    if (colours.fullRange) {
        crv = crv * 224 / 255;
        cbu = cbu * 224 / 255;
        cgu = cgu * 224 / 255;
        cgv = cgv * 224 / 255;
        offset = 0;
    } else {
        cy = cy * 255 / 219;
    }
    auto scaled = [](int64_t coefficient) {
        return _mm_set1_epi16(static_cast<int16_t>((coefficient + 4) / 8));
    };
    return {_mm_set1_epi16(static_cast<int16_t>(offset)),
            scaled(cy),
            scaled(crv),
            scaled(cgu),
            scaled(cgv),
            scaled(cbu)};
}

// Eight 8-bit samples less `offset`, times 128: with coefficients times 2^13, the high half of
// a product is the term times 16.
__m128i Widened(__m128i bytes, __m128i offset, bool high) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide = high ? _mm_unpackhi_epi8(bytes, zero) : _mm_unpacklo_epi8(bytes, zero);
    return _mm_slli_epi16(_mm_sub_epi16(wide, offset), 7);
}

// The chroma terms of eight chroma samples, which sixteen pixels of two rows share.
struct ChromaTerms {
    __m128i red, green, blue;  // each times 16; green's is taken away
};

ChromaTerms ChromaOf(const uint8_t* cb, const uint8_t* cr, const Coefficients& k) {
    const __m128i half = _mm_set1_epi16(128);
    const __m128i blueDifference =
        Widened(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)), half, false);
    const __m128i redDifference =
        Widened(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)), half, false);
    return {_mm_mulhi_epi16(redDifference, k.redFromCr),
            _mm_add_epi16(_mm_mulhi_epi16(blueDifference, k.greenFromCb),
                          _mm_mulhi_epi16(redDifference, k.greenFromCr)),
            _mm_mulhi_epi16(blueDifference, k.blueFromCb)};
}

// One channel of eight pixels, from their luma terms and their four chroma terms, each of which
// serves the two pixels of its column pair.
__m128i Channel(__m128i luma, __m128i chroma, bool high, bool subtract) {
    const __m128i doubled =
        high ? _mm_unpackhi_epi16(chroma, chroma) : _mm_unpacklo_epi16(chroma, chroma);
    const __m128i sum = subtract ? _mm_sub_epi16(luma, doubled) : _mm_add_epi16(luma, doubled);
    return _mm_srai_epi16(sum, 4);  // from sixteenths, rounded by the luma term's 8
}

// Sixteen pixels of one row, whose chroma terms are given.
inline void ConvertBlock(const uint8_t* luma, const ChromaTerms& chroma, const Coefficients& k,
                         uint8_t* out) {
    const __m128i rounding = _mm_set1_epi16(8);
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma));
    const __m128i low =
        _mm_add_epi16(_mm_mulhi_epi16(Widened(y, k.lumaOffset, false), k.luma), rounding);
    const __m128i high =
        _mm_add_epi16(_mm_mulhi_epi16(Widened(y, k.lumaOffset, true), k.luma), rounding);
    const __m128i r = _mm_packus_epi16(Channel(low, chroma.red, false, false),
                                       Channel(high, chroma.red, true, false));
    const __m128i g = _mm_packus_epi16(Channel(low, chroma.green, false, true),
                                       Channel(high, chroma.green, true, true));
    const __m128i b = _mm_packus_epi16(Channel(low, chroma.blue, false, false),
                                       Channel(high, chroma.blue, true, false));
    const __m128i a = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i alphaRed[2] = {_mm_unpacklo_epi8(a, r), _mm_unpackhi_epi8(a, r)};
    const __m128i greenBlue[2] = {_mm_unpacklo_epi8(g, b), _mm_unpackhi_epi8(g, b)};
    auto* pixels = reinterpret_cast<__m128i*>(out);
    // The frame is not read back soon: the stores go around the caches.
    _mm_stream_si128(pixels + 0, _mm_unpacklo_epi16(alphaRed[0], greenBlue[0]));
    _mm_stream_si128(pixels + 1, _mm_unpackhi_epi16(alphaRed[0], greenBlue[0]));
    _mm_stream_si128(pixels + 2, _mm_unpacklo_epi16(alphaRed[1], greenBlue[1]));
    _mm_stream_si128(pixels + 3, _mm_unpackhi_epi16(alphaRed[1], greenBlue[1]));
}

#endif  // __SSE2__

bool IsYuv420(int format) {
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

}  // namespace

bool ConvertsYuv420ToArgb(const AVFrame& frame, const FrameDestination& destination) {
#if defined(__SSE2__)
    constexpr uintptr_t kStoreAlignment = 16;
    return IsYuv420(frame.format) && frame.width == destination.size.width &&
           frame.height == destination.size.height && frame.width > 0 && frame.height > 0 &&
           frame.width % kBlock == 0 && destination.rowBytes % kStoreAlignment == 0 &&
           reinterpret_cast<uintptr_t>(destination.pixels) % kStoreAlignment == 0;
#else
    (void)frame;
    (void)destination;
    return false;
#endif
}

void ConvertYuv420ToArgb(const AVFrame& frame, const ColourDetails& colours,
                         const FrameDestination& destination, RowBands* bands) {
#if defined(__SSE2__)
    const Coefficients k = CoefficientsFor(colours);
    // Rows in pairs, which share a row of chroma.
    const auto convertRows = [&](int first, int end) {
        for (int row = first; row < end; row += 2) {
            const uint8_t* luma =
                frame.data[0] + static_cast<std::ptrdiff_t>(row) * frame.linesize[0];
            uint8_t* out =
                destination.pixels + static_cast<std::ptrdiff_t>(row) * destination.rowBytes;
            const bool pair = row + 1 < frame.height;
            const std::ptrdiff_t chromaRow = static_cast<std::ptrdiff_t>(row / 2);
            const uint8_t* cb = frame.data[1] + chromaRow * frame.linesize[1];
            const uint8_t* cr = frame.data[2] + chromaRow * frame.linesize[2];
            for (int column = 0; column < frame.width; column += kBlock) {
                const ChromaTerms chroma = ChromaOf(cb + column / 2, cr + column / 2, k);
                const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(column) * 4;
                ConvertBlock(luma + column, chroma, k, out + at);
                if (pair) {
                    ConvertBlock(luma + frame.linesize[0] + column, chroma, k,
                                 out + destination.rowBytes + at);
                }
            }
        }
        _mm_sfence();
    };
    const int64_t pixels = int64_t{frame.width} * frame.height;
    if (bands != nullptr && pixels >= kLeastBandedPixels) {
        bands->Run(frame.height, 2, kBands, convertRows);
    } else {
        convertRows(0, frame.height);
    }
#else
    (void)frame;
    (void)colours;
    (void)destination;
    (void)bands;
#endif
}

}  // namespace engine
