// A file the engine reads media from, open for as long as a movie reads from it: a movie that
// reads its own file keeps reading it after the file has been replaced under its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/engine/base/movie_toolbox.h"

namespace engine {

class SourceFile {
  public:
    // Opens the file at `path` (UTF-8) for reading: fnfErr when it is not there, permErr or ioErr
    // when it cannot be read. Throws std::bad_alloc.
    [[nodiscard]] static OSErr Open(const std::string& path, std::shared_ptr<SourceFile>* file);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    [[nodiscard]] const std::string& Path() const { return path_; }
    // The size when opened.
    [[nodiscard]] uint64_t Size() const { return size_; }
    // `size` bytes at `offset`: eofErr when the file is shorter, ioErr when reading fails.
    [[nodiscard]] OSErr ReadAt(uint64_t offset, void* destination, std::size_t size) const;

  private:
    SourceFile(std::FILE* stream, std::string path, uint64_t size)
        : stream_(stream), path_(std::move(path)), size_(size) {}

    std::FILE* stream_;
    std::string path_;
    uint64_t size_;
};

}  // namespace engine
