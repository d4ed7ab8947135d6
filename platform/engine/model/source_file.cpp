#include "platform/engine/model/source_file.h"

#include <cerrno>
#include <filesystem>
#include <new>

namespace engine {
namespace {

int SeekTo(std::FILE* stream, uint64_t offset) {
#if defined(_WIN32)
    return _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET);
#else
    return fseeko(stream, static_cast<off_t>(offset), SEEK_SET);
#endif
}

bool SizeOf(std::FILE* stream, uint64_t* size) {
#if defined(_WIN32)
    if (_fseeki64(stream, 0, SEEK_END) != 0) {
        return false;
    }
    const __int64 end = _ftelli64(stream);
#else
    if (fseeko(stream, 0, SEEK_END) != 0) {
        return false;
    }
    const off_t end = ftello(stream);
#endif
    if (end < 0) {
        return false;
    }
    *size = static_cast<uint64_t>(end);
    return true;
}

}  // namespace

OSErr SourceFile::Open(const std::string& path, std::shared_ptr<SourceFile>* file) {
#if defined(_WIN32)
    // The wide name, so that every UTF-8 name reaches its file.
    std::FILE* stream = _wfopen(std::filesystem::u8path(path).c_str(), L"rb");
#else
    std::FILE* stream = std::fopen(path.c_str(), "rb");
#endif
    if (stream == nullptr) {
        switch (errno) {
            case ENOENT:
            case ENOTDIR:
                return fnfErr;
            case EACCES:
            case EPERM:
                return permErr;
            default:
                return ioErr;
        }
    }
    uint64_t size = 0;
    if (!SizeOf(stream, &size)) {
        std::fclose(stream);
        return ioErr;
    }
    try {
        file->reset(new SourceFile(stream, path, size));
    } catch (const std::bad_alloc&) {
        std::fclose(stream);
        throw;
    }
    return noErr;
}

SourceFile::~SourceFile() {
    std::fclose(stream_);
}

OSErr SourceFile::ReadAt(uint64_t offset, void* destination, std::size_t size) const {
    if (offset > size_ || size > size_ - offset) {
        return eofErr;
    }
    if (size == 0) {
        return noErr;
    }
    if (SeekTo(stream_, offset) != 0) {
        return ioErr;
    }
    if (std::fread(destination, 1, size, stream_) != size) {
        return std::feof(stream_) ? eofErr : ioErr;
    }
    return noErr;
}

}  // namespace engine
