#include "platform/engine/model/alias_records.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/engine/base/atom_writer.h"
#include "platform/engine/base/big_endian.h"

namespace engine {
namespace {

constexpr uint16_t kAliasVersion = 2;
constexpr uint16_t kKindFile = 0;
constexpr uint16_t kHFSPlusSignature = 0x482B;  // 'H+'
constexpr std::size_t kVolumeNameField = 27;
constexpr std::size_t kFileNameField = 63;
constexpr std::size_t kFixedPartSize = 150;
constexpr int16_t kTagAbsolutePath = 2;
constexpr int16_t kTagEnd = -1;

constexpr std::size_t kVersionOffset = 6;
constexpr std::size_t kVolumeNameOffset = 10;
constexpr std::size_t kFileNameOffset = 50;
constexpr std::size_t kLevelsFromOffset = 130;
constexpr std::size_t kLevelsToOffset = 132;

using Names = std::vector<std::string>;

Names SplitPath(std::string_view path, std::string_view separators) {
    Names names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of(separators, start), path.size());
        if (end > start) {
            names.emplace_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return names;
}

std::string JoinAsAbsolutePath(const Names& names) {
    std::string path;
    for (const std::string& name : names) {
        path += '/';
        path += name;
    }
    return path.empty() ? "/" : path;
}

// Windows names its volumes by drive ("C:") or by share ("\\server\share"), and takes either
// slash between names.
constexpr std::string_view kWindowsSeparators = "\\/";

bool IsWindowsSeparator(char character) {
    return character == '\\' || character == '/';
}

std::size_t ShareRootLength(std::string_view path) {
    if (path.size() < 2 || !IsWindowsSeparator(path[0]) || !IsWindowsSeparator(path[1])) {
        return 0;
    }
    const std::size_t server = path.find_first_of(kWindowsSeparators, 2);
    if (server == std::string_view::npos || server == 2) {
        return 0;
    }
    const std::size_t share =
        std::min(path.find_first_of(kWindowsSeparators, server + 1), path.size());
    return share > server + 1 ? share : 0;
}

#if defined(_WIN32)
constexpr bool kWindowsPaths = true;
#else
constexpr bool kWindowsPaths = false;
#endif

// The length of the drive or share a Windows path starts with; 0 for any other path, and always
// on other systems, where "C:" is an ordinary file name.
std::size_t WindowsRootLength(std::string_view path) {
    if (!kWindowsPaths) {
        return 0;
    }
    const bool drive = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                       path[1] == ':' && (path.size() == 2 || IsWindowsSeparator(path[2]));
    return drive ? 2 : ShareRootLength(path);
}

// An absolute path: the Windows volume it starts with (empty for a POSIX path) and the names from
// there down.
struct AbsolutePath {
    std::string root;
    Names names;
};

AbsolutePath SplitAbsolutePath(std::string_view path) {
    const std::size_t rootLength = WindowsRootLength(path);
    if (rootLength == 0) {
        return {{}, SplitPath(path, "/")};
    }
    std::string root(path.substr(0, rootLength));
    std::replace(root.begin(), root.end(), '/', '\\');
    return {std::move(root), SplitPath(path.substr(rootLength), kWindowsSeparators)};
}

std::string JoinAbsolutePath(const AbsolutePath& path) {
    if (path.root.empty()) {
        return JoinAsAbsolutePath(path.names);
    }
    std::string joined = path.root;
    for (const std::string& name : path.names) {
        joined += '\\';
        joined += name;
    }
    return path.names.empty() ? joined + '\\' : joined;
}

bool SameRoot(std::string_view one, std::string_view other) {
    return std::equal(one.begin(), one.end(), other.begin(), other.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

// QuickTime for Windows names the volume by its drive, or by its share for a network path.
std::string VolumeNameOf(const AbsolutePath& path) {
    if (path.root.empty()) {
        return std::string(kAliasVolumeName);
    }
    if (path.root.size() == 2) {
        return path.root;
    }
    return path.root.substr(path.root.find_last_of('\\') + 1);
}

// A name as a Carbon path holds it: ':' separates names there, so a ':' inside a name is '/'.
std::string CarbonName(std::string name) {
    std::replace(name.begin(), name.end(), ':', '/');
    return name;
}

std::string NameFromCarbon(std::string name) {
    std::replace(name.begin(), name.end(), '/', ':');
    return name;
}

std::string CarbonPath(const Names& names) {
    std::string path(kAliasVolumeName);
    for (const std::string& name : names) {
        path += ':';
        path += CarbonName(name);
    }
    return path;
}

// A Carbon path starts with its volume's name; the rest are the names down to the file.
std::string PathFromCarbon(std::string_view carbonPath) {
    Names names = SplitPath(carbonPath, ":");
    if (!names.empty()) {
        names.erase(names.begin());
    }
    for (std::string& name : names) {
        name = NameFromCarbon(std::move(name));
    }
    return JoinAsAbsolutePath(names);
}

// Tag 2 holds a Carbon path, or on Windows the drive or share path itself.
std::string AbsolutePathTag(const AbsolutePath& path) {
    return path.root.empty() ? CarbonPath(path.names) : JoinAbsolutePath(path);
}

std::string PathFromTag(std::string_view tag) {
    while (!tag.empty() && tag.back() == '\0') {
        tag.remove_suffix(1);
    }
    if (WindowsRootLength(tag) != 0) {
        return JoinAbsolutePath(SplitAbsolutePath(tag));
    }
    return PathFromCarbon(tag);
}

// nlvlFrom counts the movie's own folder as 1; nlvlTo counts the names below the common folder,
// the file's included.
struct RelativeLevels {
    int16_t from = -1;
    int16_t to = -1;
};

RelativeLevels LevelsBetween(const Names& movieFolder, const Names& media) {
    std::size_t common = 0;
    while (common < movieFolder.size() && common + 1 < media.size() &&
           movieFolder[common] == media[common]) {
        ++common;
    }
    const std::size_t from = movieFolder.size() - common + 1;
    const std::size_t to = media.size() - common;
    constexpr std::size_t kMost = std::numeric_limits<int16_t>::max();
    if (media.empty() || from > kMost || to > kMost) {
        return {};
    }
    return {static_cast<int16_t>(from), static_cast<int16_t>(to)};
}

void WriteTag(AtomWriter& writer, int16_t type, std::string_view data) {
    writer.WriteI16(type);
    writer.WriteU16(static_cast<uint16_t>(data.size()));
    writer.WriteBytes(data.data(), data.size());
    if (data.size() % 2 != 0) {
        writer.WriteU8(0);
    }
}

std::string PascalField(const uint8_t* field, std::size_t fieldLength) {
    const std::size_t length = std::min<std::size_t>(field[0], fieldLength);
    return std::string(reinterpret_cast<const char*>(field + 1), length);
}

bool IsFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::u8path(path), error);
}

}  // namespace

std::vector<uint8_t> MakeAliasRecord(std::string_view movieFilePath,
                                     std::string_view mediaFilePath) {
    const AbsolutePath movie = SplitAbsolutePath(movieFilePath);
    Names movieFolder = movie.names;
    if (!movieFolder.empty()) {
        movieFolder.pop_back();
    }
    const AbsolutePath mediaPath = SplitAbsolutePath(mediaFilePath);
    const Names& media = mediaPath.names;
    // Files on different volumes have no route between them.
    const RelativeLevels levels =
        SameRoot(movie.root, mediaPath.root) ? LevelsBetween(movieFolder, media) : RelativeLevels{};
    std::string absolutePath = AbsolutePathTag(mediaPath);
    // The record's size is 16 bits; a path too long for it is left out, the relative route stays.
    constexpr std::size_t kLongestTag = 0xFFFF - kFixedPartSize - 16;
    if (absolutePath.size() > kLongestTag) {
        absolutePath.clear();
    }

    AtomWriter writer;
    writer.WriteU32(0);  // application's own type
    writer.WriteU16(0);  // record size, filled in below
    writer.WriteU16(kAliasVersion);
    writer.WriteU16(kKindFile);
    writer.WritePascalField(VolumeNameOf(mediaPath), kVolumeNameField);
    writer.WriteU32(0);  // volume creation date
    writer.WriteU16(kHFSPlusSignature);
    writer.WriteU16(0);  // fixed disk
    writer.WriteU32(0);  // parent folder number
    writer.WritePascalField(media.empty() ? std::string() : media.back(), kFileNameField);
    writer.WriteZeros(16);  // file number, creation date, creator, type
    writer.WriteI16(levels.from);
    writer.WriteI16(levels.to);
    writer.WriteZeros(16);  // volume attributes, file system, reserved
    if (!absolutePath.empty()) {
        WriteTag(writer, kTagAbsolutePath, absolutePath);
    }
    writer.WriteI16(kTagEnd);
    writer.WriteU16(0);

    std::vector<uint8_t> record = writer.TakeBytes();
    const auto recordSize = static_cast<uint16_t>(record.size());
    record[4] = static_cast<uint8_t>(recordSize >> 8);
    record[5] = static_cast<uint8_t>(recordSize);
    return record;
}

std::optional<AliasRecordFields> ParseAliasRecord(const uint8_t* record, std::size_t size) {
    if (record == nullptr || size < kFixedPartSize ||
        BigEndian16(record + kVersionOffset) != kAliasVersion) {
        return std::nullopt;
    }
    AliasRecordFields fields;
    fields.volumeName = PascalField(record + kVolumeNameOffset, kVolumeNameField);
    fields.fileName = PascalField(record + kFileNameOffset, kFileNameField);
    fields.levelsFrom = static_cast<int16_t>(BigEndian16(record + kLevelsFromOffset));
    fields.levelsTo = static_cast<int16_t>(BigEndian16(record + kLevelsToOffset));

    std::size_t offset = kFixedPartSize;
    while (size - offset >= 4) {
        const auto type = static_cast<int16_t>(BigEndian16(record + offset));
        const std::size_t length = BigEndian16(record + offset + 2);
        if (type == kTagEnd) {
            break;
        }
        const std::size_t padded = length + length % 2;
        if (padded > size - offset - 4) {
            return std::nullopt;
        }
        if (type == kTagAbsolutePath) {
            fields.absolutePath = PathFromTag(
                std::string_view(reinterpret_cast<const char*>(record + offset + 4), length));
        }
        offset += 4 + padded;
    }
    return fields;
}

std::optional<std::string> RelativeAliasPath(const AliasRecordFields& fields,
                                             std::string_view movieFilePath) {
    if (fields.levelsFrom <= 0 || fields.levelsTo <= 0) {
        return std::nullopt;
    }
    Names target;
    if (fields.absolutePath) {
        target = SplitAbsolutePath(*fields.absolutePath).names;
    } else if (fields.levelsTo == 1 && !fields.fileName.empty()) {
        target.push_back(fields.fileName);
    }
    AbsolutePath movie = SplitAbsolutePath(movieFilePath);
    Names& path = movie.names;
    const auto up = static_cast<std::size_t>(fields.levelsFrom);
    const auto down = static_cast<std::size_t>(fields.levelsTo);
    // The movie's file name goes, then the folders below the common one.
    if (path.size() < up || target.size() < down) {
        return std::nullopt;
    }
    path.resize(path.size() - up);
    path.insert(path.end(), target.end() - static_cast<std::ptrdiff_t>(down), target.end());
    return JoinAbsolutePath(movie);
}

std::optional<std::string> ResolveAliasRecord(const uint8_t* record, std::size_t size,
                                              std::string_view movieFilePath) {
    const std::optional<AliasRecordFields> fields = ParseAliasRecord(record, size);
    if (!fields) {
        return std::nullopt;
    }
    if (std::optional<std::string> relative = RelativeAliasPath(*fields, movieFilePath)) {
        if (IsFile(*relative)) {
            return relative;
        }
    }
    if (fields->absolutePath && IsFile(*fields->absolutePath)) {
        return fields->absolutePath;
    }
    return std::nullopt;
}

}  // namespace engine
