#include "platform/engine/files/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/routine_call.h"
#include "platform/engine/files/movie_files.h"

#if defined(_WIN32)
#include <io.h>

#include "platform/win32/win32.h"
#endif

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 100;

// A name that no other file in the folder has; the leaf of the target is left out so that a
// long one still leaves room.
std::string NameBeside(const fs::path& target, int attempt) {
    static std::atomic<unsigned> counter{0};
    const unsigned number = counter++;
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, ".qtengine-%ld-%u-%d.writing", static_cast<long>(getpid()),
                  number, attempt);
    return (target.parent_path() / leaf).u8string();
}

// The new file gets the old one's permissions, so that replacing a file does not change who may
// read it.
void TakePermissionsOf(const std::string& targetPath, const std::string& writtenPath) {
    std::error_code error;
    const fs::file_status old = fs::status(fs::u8path(targetPath), error);
    if (!error && fs::is_regular_file(old)) {
        fs::permissions(fs::u8path(writtenPath), old.permissions(), error);
    }
}

// A file that replaces another reaches the disk before it takes the old one's place, so that a
// crash leaves one of the two whole. A file with nothing to replace loses nothing in a crash and
// is left to the system's write-back, as other programs leave the files they write.
bool ReplacesAFile(const std::string& targetPath) {
    std::error_code error;
    return fs::exists(fs::u8path(targetPath), error) || error;
}

OSErr CloseWritten(int descriptor, bool syncFirst) {
#if defined(_WIN32)
    (void)syncFirst;  // the move into place writes through
#else
    if (syncFirst && fsync(descriptor) != 0 && errno != EINVAL) {
        const int error = errno;
        close(descriptor);
        return ErrorFromErrno(error);
    }
#endif
    if (close(descriptor) != 0) {
        return ErrorFromErrno(errno);
    }
    return noErr;
}

#if defined(_WIN32)
// Windows refuses to replace a file that some program, the engine included, holds open.
OSErr ErrorFromWindowsError(DWORD error) {
    switch (error) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_ACCESS_DENIED:
            return fBsyErr;
        case ERROR_FILE_NOT_FOUND:
            return fnfErr;
        case ERROR_PATH_NOT_FOUND:
            return dirNFErr;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return dskFulErr;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return memFullErr;
        default:
            return ioErr;
    }
}
#endif

// Moves the written file into the target's place, over the old one.
OSErr MoveIntoPlace(const std::string& writtenPath, const std::string& targetPath) {
#if defined(_WIN32)
    if (!MoveFileExW(fs::u8path(writtenPath).c_str(), fs::u8path(targetPath).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return ErrorFromWindowsError(GetLastError());
    }
#else
    std::error_code error;
    fs::rename(fs::u8path(writtenPath), fs::u8path(targetPath), error);
    if (error) {
        return ErrorFromErrno(error.value());
    }
#endif
    return noErr;
}

}  // namespace

int CreateNewFile(const std::string& path) {
#if defined(_WIN32)
    return _wopen(fs::u8path(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                  _S_IREAD | _S_IWRITE);
#else
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
}

OSErr ErrorFromErrno(int error) {
    switch (error) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return dskFulErr;
        case EACCES:
        case EPERM:
        case EROFS:
            return permErr;
        case ENOENT:
            return fnfErr;
        case ENOTDIR:
            return dirNFErr;
        case ENAMETOOLONG:
            return bdNamErr;
        case ENOMEM:
            return memFullErr;
        default:
            return ioErr;
    }
}

OSErr FileReplacement::Begin(const std::string& targetPath,
                             std::unique_ptr<FileReplacement>& replacement) {
    if (const OSErr requested = TakeRequestedFailure(write_steps::kCreateFile);
        requested != noErr) {
        return requested;
    }
    const fs::path target = fs::u8path(targetPath);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string writtenPath = NameBeside(target, attempt);
        const int descriptor = CreateNewFile(writtenPath);
        if (descriptor < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return ErrorFromErrno(errno);
        }
        TakePermissionsOf(targetPath, writtenPath);
        replacement.reset(new FileReplacement(targetPath, std::move(writtenPath), descriptor));
        return noErr;
    }
    return ioErr;
}

FileReplacement::~FileReplacement() {
    CloseDescriptor();
    if (!committed_) {
        std::error_code ignored;
        fs::remove(fs::u8path(writtenPath_), ignored);
    }
}

void FileReplacement::CloseDescriptor() {
    if (descriptor_ >= 0) {
        close(descriptor_);
        descriptor_ = -1;
    }
}

OSErr FileReplacement::Write(std::string_view step, const void* data, std::size_t size) {
    if (descriptor_ < 0) {
        return wrPermErr;
    }
    if (const OSErr requested = TakeRequestedFailure(step); requested != noErr) {
        return requested;
    }
    const auto* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(descriptor_, next, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ErrorFromErrno(errno);
        }
        next += written;
        size -= static_cast<std::size_t>(written);
        bytesWritten_ += static_cast<uint64_t>(written);
    }
    return noErr;
}

OSErr FileReplacement::StartOver() {
    if (descriptor_ < 0) {
        return wrPermErr;
    }
    if (ftruncate(descriptor_, 0) != 0 || lseek(descriptor_, 0, SEEK_SET) != 0) {
        return ErrorFromErrno(errno);
    }
    bytesWritten_ = 0;
    return noErr;
}

OSErr FileReplacement::Commit() {
    if (descriptor_ < 0) {
        return wrPermErr;
    }
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (const OSErr error = CloseWritten(descriptor, ReplacesAFile(targetPath_)); error != noErr) {
        return error;
    }
    if (const OSErr requested = TakeRequestedFailure(write_steps::kReplaceFile);
        requested != noErr) {
        return requested;
    }
    if (const OSErr error = MoveIntoPlace(writtenPath_, targetPath_); error != noErr) {
        return error;
    }
    committed_ = true;
    return noErr;
}

}  // namespace engine
