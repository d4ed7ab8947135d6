// A folder of its own for one test, in the system's temporary folder (TMPDIR), removed with
// everything in it when the test is done with it, also when the test fails. Every suite keeps
// the files it makes in one, so that a run leaves the temporary folder as it found it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/portability.h"

namespace zyx_test {

class TemporaryFolder {
  public:
    explicit TemporaryFolder(const std::string& prefix = "zyx-test")
        : path_(zyx_portability::MakeTemporaryFolder(prefix)) {
        if (path_.empty()) {
            ADD_FAILURE() << "cannot make a temporary folder";
        }
    }
    ~TemporaryFolder() {
        if (path_.empty()) {
            return;
        }
        std::error_code error;
#if defined(_WIN32)
        // A file a test made read-only would stop Windows from removing it.
        for (std::filesystem::recursive_directory_iterator entry(path_, error), end;
             !error && entry != end; entry.increment(error)) {
            std::error_code ignored;
            std::filesystem::permissions(entry->path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ignored);
        }
#endif
        std::filesystem::remove_all(path_, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& Path() const {
        return path_;
    }
    // The path of `name` (UTF-8) in the folder, as text.
    std::string File(const std::string& name) const {
        return (path_ / std::filesystem::u8path(name)).u8string();
    }
    // Makes an empty file at `relativePath` (UTF-8), with its folders.
    void MakeFile(const std::string& relativePath) const {
        const std::filesystem::path file = path_ / std::filesystem::u8path(relativePath);
        std::filesystem::create_directories(file.parent_path());
        std::FILE* created = zyx_portability::OpenFile(file, "wb");
        ASSERT_NE(created, nullptr) << file;
        std::fclose(created);
    }

  private:
    std::filesystem::path path_;
};

}  // namespace zyx_test
