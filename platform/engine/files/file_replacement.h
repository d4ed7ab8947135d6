// Writing a movie file without ever losing the one it replaces: the new file is written beside
// the old one, in the same folder, and moved into its place only once every write succeeded.
// Until then, and whenever a write fails, the old file stays as it was, byte for byte. On Linux
// the new file has no name until it takes the old one's place, so that a process that dies while
// writing leaves nothing behind; elsewhere its name tells the process writing it, and a later save
// into the folder removes what processes that ended left (replacement_leftovers.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "quicktime/quicktime.h"

namespace engine {

// The steps of a write that a test can make fail once, through engine_control::FailNextCall.
namespace write_steps {
inline constexpr std::string_view kCreateFile = "CreateReplacementFile";
// Failing this one stands for a file system that makes no unnamed files: the file gets a name.
inline constexpr std::string_view kCreateUnnamedFile = "CreateUnnamedReplacementFile";
inline constexpr std::string_view kWriteMovieData = "WriteMovieData";
inline constexpr std::string_view kWriteMovieResource = "WriteMovieResource";
inline constexpr std::string_view kReadMediaData = "ReadMediaData";
inline constexpr std::string_view kReplaceFile = "ReplaceMovieFile";
}  // namespace write_steps

// The File Manager's result for a full disk, which the Movie Toolbox passes on.
constexpr OSErr dskFulErr = -34;

// The result that a failed system call's errno stands for.
[[nodiscard]] OSErr ErrorFromErrno(int error);

// Creates the file at `path` (UTF-8), which must not exist yet, and opens it for writing: a file
// descriptor, or -1 with errno set (EEXIST when something is there).
[[nodiscard]] int CreateNewFile(const std::string& path);

class FileReplacement {
  public:
    // Makes an empty file beside `targetPath` to write into; gives its error when the folder
    // does not take one. A target that is a symbolic link has the file it points to replaced and
    // stays a link; a target the user may not write (read-only) is wrPermErr, and a path that
    // ends in a separator bdNamErr. Throws std::bad_alloc.
    [[nodiscard]] static OSErr Begin(const std::string& targetPath,
                                     std::unique_ptr<FileReplacement>& replacement);
    // Removes the file written beside unless it has taken the target's place.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Appends bytes; `step` names the write, so that a test can make it fail.
    [[nodiscard]] OSErr Write(std::string_view step, const void* data, std::size_t size);
    // Empties the file, to write it again from the start.
    [[nodiscard]] OSErr StartOver();
    // Puts the written file in the target's place. After a failure the target is as it was and
    // the written file is gone.
    [[nodiscard]] OSErr Commit();

    // The file that is replaced: the one a link at the path given to Begin points to.
    [[nodiscard]] const std::string& TargetPath() const { return targetPath_; }
    // A path that reads what has been written so far, while the replacement lives.
    [[nodiscard]] const std::string& WrittenPath() const { return writtenPath_; }
    [[nodiscard]] uint64_t BytesWritten() const { return bytesWritten_; }

  private:
    FileReplacement(std::string targetPath, std::string writtenPath, int descriptor, bool unnamed)
        : targetPath_(std::move(targetPath)),
          writtenPath_(std::move(writtenPath)),
          descriptor_(descriptor),
          unnamed_(unnamed) {}
    void CloseDescriptor();
    [[nodiscard]] OSErr GiveName(std::string* namedPath);

    std::string targetPath_;
    std::string writtenPath_;
    int descriptor_;
    // Written into an unnamed file, which only Commit links into the folder.
    bool unnamed_;
    uint64_t bytesWritten_ = 0;
    bool committed_ = false;
};

}  // namespace engine
