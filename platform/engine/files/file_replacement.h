// Writing a movie file without ever losing the one it replaces: the new file is written beside
// the old one, in the same folder, and moved into its place only once every write succeeded.
// Until then, and whenever a write fails, the old file stays as it was, byte for byte.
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
    // does not take one. Throws std::bad_alloc.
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

    [[nodiscard]] const std::string& TargetPath() const { return targetPath_; }
    [[nodiscard]] const std::string& WrittenPath() const { return writtenPath_; }
    [[nodiscard]] uint64_t BytesWritten() const { return bytesWritten_; }

  private:
    FileReplacement(std::string targetPath, std::string writtenPath, int descriptor)
        : targetPath_(std::move(targetPath)),
          writtenPath_(std::move(writtenPath)),
          descriptor_(descriptor) {}
    void CloseDescriptor();

    std::string targetPath_;
    std::string writtenPath_;
    int descriptor_;
    uint64_t bytesWritten_ = 0;
    bool committed_ = false;
};

}  // namespace engine
