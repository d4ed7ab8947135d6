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
#include "platform/engine/files/replacement_leftovers.h"
#include "platform/engine/model/file_specs.h"

#if defined(_WIN32)
#include <io.h>

#include "platform/win32/win32.h"
#endif

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 100;
// As many links as Linux follows before it says ELOOP.
constexpr int kMostLinksFollowed = 40;

// A name that no other file in the folder has, telling the process that writes it; the leaf of
// the target is left out so that a long one still leaves room.
std::string NameBeside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    return (target.parent_path() / fs::u8path(WrittenFileName(counter++))).u8string();
}

// The file a path leads to: the path itself, or where its chain of symbolic links ends (a file
// that may not exist yet).
OSErr FollowLinks(const std::string& path, std::string* followed) {
    fs::path current = fs::u8path(path);
    for (int link = 0; link <= kMostLinksFollowed; ++link) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(current, error))) {
            *followed = current.u8string();
            return noErr;
        }
        const fs::path next = fs::read_symlink(current, error);
        if (error) {
            return ErrorFromErrno(error.value());
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return ErrorFromErrno(ELOOP);
}

// Whether the user has kept the file from being written: read-only on Windows; on Linux no write
// permission for anyone, or none for this process (a replacement would otherwise get round both).
bool IsWriteProtected(const std::string& path) {
    std::error_code error;
    const fs::path file = fs::u8path(path);
    if (!fs::is_regular_file(fs::status(file, error))) {
        return false;
    }
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        return false;
    }
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.c_str(), W_OK) != 0;
#endif
}

// The new file gets the old one's permissions, so that replacing a file does not change who may
// read it.
void TakePermissionsOf(const std::string& targetPath, int descriptor,
                       const std::string& writtenPath) {
    std::error_code error;
    const fs::file_status old = fs::status(fs::u8path(targetPath), error);
    if (error || !fs::is_regular_file(old)) {
        return;
    }
#if defined(_WIN32)
    (void)descriptor;
    fs::permissions(fs::u8path(writtenPath), old.permissions(), error);
#else
    (void)writtenPath;
    // Where this fails the file keeps the permissions the umask gave it.
    fchmod(descriptor, static_cast<mode_t>(old.permissions()));
#endif
}

// A file that replaces another reaches the disk before it takes the old one's place, so that a
// crash leaves one of the two whole. A file with nothing to replace loses nothing in a crash and
// is left to the system's write-back, as other programs leave the files they write.
bool ReplacesAFile(const std::string& targetPath) {
    std::error_code error;
    return fs::exists(fs::u8path(targetPath), error) || error;
}

OSErr SyncIfReplacing(int descriptor, bool replaces) {
#if defined(_WIN32)
    (void)descriptor;
    (void)replaces;  // the move into place writes through
#else
    if (replaces && fsync(descriptor) != 0 && errno != EINVAL) {
        return ErrorFromErrno(errno);
    }
#endif
    return noErr;
}

#if defined(__linux__)
// An unnamed file in the target's folder (O_TMPFILE): -1 where the file system makes none, or when
// a test stands for such a file system.
int CreateUnnamedFile(const fs::path& target) {
    if (TakeRequestedFailure(write_steps::kCreateUnnamedFile) != noErr) {
        return -1;
    }
    return open(target.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// The path through which this process reopens what an open descriptor holds.
std::string DescriptorPath(int descriptor) {
    return "/proc/self/fd/" + std::to_string(descriptor);
}

// Gives the unnamed file of `descriptor` the name `path`: through /proc, or with AT_EMPTY_PATH
// where /proc is missing (which needs more privilege).
int LinkUnnamedFile(int descriptor, const std::string& path) {
    if (linkat(AT_FDCWD, DescriptorPath(descriptor).c_str(), AT_FDCWD, path.c_str(),
               AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    if (errno != ENOENT) {
        return -1;
    }
    return linkat(descriptor, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
}
#endif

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
    if (EndsInSeparator(targetPath)) {
        return bdNamErr;
    }
    std::string followed;
    if (const OSErr error = FollowLinks(targetPath, &followed); error != noErr) {
        return error;
    }
    if (IsWriteProtected(followed)) {
        return wrPermErr;
    }
    const fs::path target = fs::u8path(followed);
    SweepLeftovers(target.parent_path());
#if defined(__linux__)
    if (const int descriptor = CreateUnnamedFile(target); descriptor >= 0) {
        TakePermissionsOf(followed, descriptor, {});
        std::string readable = DescriptorPath(descriptor);
        replacement.reset(
            new FileReplacement(std::move(followed), std::move(readable), descriptor, true));
        return noErr;
    }
#endif
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string writtenPath = NameBeside(target);
        const int descriptor = CreateNewFile(writtenPath);
        if (descriptor < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return ErrorFromErrno(errno);
        }
        TakePermissionsOf(followed, descriptor, writtenPath);
        replacement.reset(
            new FileReplacement(std::move(followed), std::move(writtenPath), descriptor, false));
        return noErr;
    }
    return ioErr;
}

FileReplacement::~FileReplacement() {
    CloseDescriptor();
    if (!committed_ && !unnamed_) {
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

// The path of the written file in the folder: its own for a named one; for an unnamed one, a
// name of the leftover form, which is all a death from here to the move into place can leave.
OSErr FileReplacement::GiveName(std::string* namedPath) {
    if (!unnamed_) {
        *namedPath = writtenPath_;
        return noErr;
    }
#if defined(__linux__)
    const fs::path target = fs::u8path(targetPath_);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string path = NameBeside(target);
        if (LinkUnnamedFile(descriptor_, path) == 0) {
            *namedPath = std::move(path);
            return noErr;
        }
        if (errno != EEXIST) {
            return ErrorFromErrno(errno);
        }
    }
#endif
    return ioErr;
}

OSErr FileReplacement::Commit() {
    if (descriptor_ < 0) {
        return wrPermErr;
    }
    const OSErr synced = SyncIfReplacing(descriptor_, ReplacesAFile(targetPath_));
    std::string namedPath;
    const OSErr named = synced != noErr ? synced : GiveName(&namedPath);
    const int closeError = close(descriptor_) == 0 ? 0 : errno;
    descriptor_ = -1;
    if (named != noErr) {
        return named;
    }
    // From here the written file has a name, which goes unless it takes the target's place.
    writtenPath_ = std::move(namedPath);
    unnamed_ = false;
    if (closeError != 0) {
        return ErrorFromErrno(closeError);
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
