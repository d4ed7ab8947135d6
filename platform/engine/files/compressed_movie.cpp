#include "platform/engine/files/compressed_movie.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

#include "platform/engine/base/atom_types.h"
#include "platform/engine/base/atom_writer.h"
#include "platform/engine/base/big_endian.h"

namespace engine {
namespace {

// The first room made for an inflated movie; it doubles as the stream fills it.
constexpr std::size_t kFirstInflateRoom = 64 * 1024;

// zlib counts in 32-bit unsigned words; a compressed resource is far smaller than that.
[[nodiscard]] bool FitsZlibCount(uint64_t size) {
    return size <= std::numeric_limits<uInt>::max();
}

[[nodiscard]] OSErr Inflate(const uint8_t* stream, std::size_t streamSize, std::size_t declared,
                            std::vector<uint8_t>* out) {
    z_stream inflater{};
    if (inflateInit(&inflater) != Z_OK) {
        return memFullErr;
    }
    inflater.next_in = const_cast<Bytef*>(stream);
    inflater.avail_in = static_cast<uInt>(streamSize);
    std::size_t produced = 0;
    int status = Z_OK;
    OSErr error = noErr;
    while (status == Z_OK) {
        if (produced == out->size()) {
            if (out->size() == declared) {
                // Full: the stream may still hold its check value, but no more bytes.
                uint8_t more = 0;
                inflater.next_out = &more;
                inflater.avail_out = 1;
                status = inflate(&inflater, Z_FINISH);
                if (inflater.avail_out == 0) {
                    status = Z_DATA_ERROR;
                }
                break;
            }
            try {
                out->resize(std::min(declared, std::max(kFirstInflateRoom, out->size() * 2)));
            } catch (const std::bad_alloc&) {
                error = memFullErr;
                break;
            }
        }
        inflater.next_out = out->data() + produced;
        inflater.avail_out = static_cast<uInt>(out->size() - produced);
        status = inflate(&inflater, Z_NO_FLUSH);
        produced = out->size() - inflater.avail_out;
        if (status == Z_BUF_ERROR && inflater.avail_in != 0) {
            status = Z_OK;  // only room was short
        }
    }
    inflateEnd(&inflater);
    if (error != noErr) {
        return error;
    }
    if (status != Z_STREAM_END || produced != declared) {
        return badPublicMovieAtom;
    }
    return noErr;
}

}  // namespace

OSErr InflateMovieAtom(const uint8_t* payload, std::size_t size, std::vector<uint8_t>* movieAtom) {
    constexpr std::size_t kDeclaredSizeField = 4;
    if (size < kDeclaredSizeField) {
        return badPublicMovieAtom;
    }
    const uint32_t declared = BigEndian32(payload);
    if (declared > kLargestMovieAtom) {
        return memFullErr;
    }
    if (declared < 8 || !FitsZlibCount(size)) {
        return badPublicMovieAtom;
    }
    movieAtom->clear();
    return Inflate(payload + kDeclaredSizeField, size - kDeclaredSizeField, declared, movieAtom);
}

OSErr CompressMovieAtom(const std::vector<uint8_t>& movieAtom, std::size_t paddedSize,
                        std::vector<uint8_t>* compressed) {
    if (!FitsZlibCount(movieAtom.size())) {
        return memFullErr;
    }
    uLongf streamSize = compressBound(static_cast<uLong>(movieAtom.size()));
    std::vector<uint8_t> stream(streamSize);
    if (compress2(stream.data(), &streamSize, movieAtom.data(),
                  static_cast<uLong>(movieAtom.size()), Z_BEST_COMPRESSION) != Z_OK) {
        return memFullErr;
    }
    AtomWriter writer;
    {
        ScopedAtom moov(writer, kMovieAtom);
        {
            ScopedAtom cmov(writer, kCompressedMovieAtom);
            {
                ScopedAtom dcom(writer, kDataCompressionAtom);
                writer.WriteFourCharCode(kZlibCompressor);
            }
            ScopedAtom cmvd(writer, kCompressedMovieDataAtom);
            writer.WriteU32(static_cast<uint32_t>(movieAtom.size()));
            writer.WriteBytes(stream.data(), streamSize);
        }
        constexpr std::size_t kFreeHeader = 8;
        if (paddedSize >= writer.Size() + kFreeHeader) {
            ScopedAtom padding(writer, kFreeAtom);
            writer.WriteZeros(paddedSize - writer.Size());
        }
    }
    if (writer.Failed()) {
        return memFullErr;
    }
    *compressed = writer.TakeBytes();
    return noErr;
}

}  // namespace engine
