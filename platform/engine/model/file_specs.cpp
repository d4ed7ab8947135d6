#include "platform/engine/model/file_specs.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/engine/base/movie_toolbox.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLongestName = sizeof(Str63) - 1;
// Numbers above those a hand-made FSSpec's folder is likely to carry; the name is checked too.
constexpr int32_t kFirstPathNumber = 0x10000;

// The leaf name cut to fit an FSSpec, never in the middle of a UTF-8 sequence.
std::string FSSpecName(const std::string& leaf) {
    std::size_t length = std::min(leaf.size(), kLongestName);
    const auto isContinuation = [&](std::size_t index) {
        return (static_cast<unsigned char>(leaf[index]) & 0xC0) == 0x80;
    };
    while (length < leaf.size() && length > 0 && isContinuation(length)) {
        --length;
    }
    return leaf.substr(0, length);
}

struct NamedPath {
    std::string path;
    std::string name;
};

class PathTable {
  public:
    // The number of the path, the same each time the path is given. Throws std::bad_alloc.
    int32_t Enter(const std::string& path, const std::string& leaf) {
        const auto found = numbers_.find(path);
        if (found != numbers_.end()) {
            return found->second;
        }
        const int32_t number = kFirstPathNumber + static_cast<int32_t>(paths_.size());
        paths_.push_back({path, FSSpecName(leaf)});
        try {
            numbers_.emplace(path, number);
        } catch (...) {
            paths_.pop_back();
            throw;
        }
        return number;
    }

    [[nodiscard]] const NamedPath* Find(int32_t number) const {
        if (number < kFirstPathNumber || number - kFirstPathNumber >= Count()) {
            return nullptr;
        }
        return &paths_[static_cast<std::size_t>(number - kFirstPathNumber)];
    }

  private:
    [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(paths_.size()); }

    std::vector<NamedPath> paths_;
    std::unordered_map<std::string, int32_t> numbers_;
};

// Never destroyed: FSSpecs stay good for the whole process.
PathTable& ThePathTable() {
    static auto* table = new PathTable;
    return *table;
}

[[nodiscard]] OSErr ErrorOf(const std::error_code& error, OSErr whenMissing) {
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        return whenMissing;
    }
    if (error == std::errc::permission_denied) {
        return permErr;
    }
    if (error == std::errc::filename_too_long) {
        return bdNamErr;
    }
    return ioErr;
}

// The absolute form of the path, with "." and ".." taken by name and no trailing separator.
[[nodiscard]] OSErr AbsolutePath(std::string_view utf8Path, fs::path& absolute) {
    std::string text(utf8Path);
    std::replace(text.begin(), text.end(), '\\', '/');
    fs::path path = fs::u8path(text);
    if (path.is_relative()) {
        std::error_code error;
        const fs::path currentFolder = fs::current_path(error);
        if (error) {
            return ErrorOf(error, dirNFErr);
        }
        path = currentFolder / path;
    }
    path = path.lexically_normal();
    if (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    absolute = path;
    return noErr;
}

void FillFSSpec(const fs::path& path, FSSpec& spec) {
    PathTable& table = ThePathTable();
    const int32_t number = table.Enter(path.u8string(), path.filename().u8string());
    const std::string& name = table.Find(number)->name;
    spec = FSSpec{};
    spec.vRefNum = kFileSystemVolume;
    spec.parID = number;
    spec.name[0] = static_cast<unsigned char>(name.size());
    std::memcpy(spec.name + 1, name.data(), name.size());
}

}  // namespace

bool EndsInSeparator(std::string_view utf8Path) {
    return !utf8Path.empty() && (utf8Path.back() == '/' || utf8Path.back() == '\\');
}

OSErr FSSpecFromUTF8Path(std::string_view utf8Path, bool errorIfMissing, FSSpec& spec) {
    if (utf8Path.empty()) {
        return bdNamErr;
    }
    fs::path path;
    if (const OSErr error = AbsolutePath(utf8Path, path); error != noErr) {
        return error;
    }
#if defined(_WIN32)
    // Windows reports a leaf beyond its 255 UTF-16 units as missing, where POSIX says too long.
    if (path.filename().wstring().size() > 255) {
        return bdNamErr;
    }
#endif
    std::error_code error;
    const fs::file_status folder = fs::status(path.parent_path(), error);
    if (error && folder.type() != fs::file_type::not_found) {
        return ErrorOf(error, dirNFErr);
    }
    // Missing, or a file where the folder should be.
    if (!fs::is_directory(folder)) {
        return dirNFErr;
    }
    const fs::file_status item = fs::status(path, error);
    const bool missing = item.type() == fs::file_type::not_found;
    if (!missing && error) {
        return ErrorOf(error, fnfErr);
    }
    // "movie.mov/" names a folder: there is none to name, and no file may be made by that name.
    if (EndsInSeparator(utf8Path) && !fs::is_directory(item)) {
        return bdNamErr;
    }
    if (missing && errorIfMissing) {
        return fnfErr;
    }
    FillFSSpec(path, spec);
    return missing ? fnfErr : noErr;
}

std::optional<std::string> PathFromFSSpec(const FSSpec& spec) {
    if (spec.vRefNum != kFileSystemVolume) {
        return std::nullopt;
    }
    const NamedPath* named = ThePathTable().Find(spec.parID);
    if (named == nullptr || spec.name[0] != named->name.size() ||
        std::memcmp(spec.name + 1, named->name.data(), named->name.size()) != 0) {
        return std::nullopt;
    }
    return named->path;
}

}  // namespace engine
