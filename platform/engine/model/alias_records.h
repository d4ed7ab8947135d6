// Alias records: how an 'alis' data reference names a media file in another file. The engine
// writes version 2 records with the file name, the relative route from the movie's folder
// (nlvlFrom/nlvlTo) and the absolute path as tag 2 ("Volume:dir:file"), which other readers
// such as FFmpeg follow too. Paths are absolute UTF-8 paths with '/' between names; on Windows a
// path that starts with a drive (C:\dir\file) or a share (\\server\share\dir\file) is
// written as QuickTime for Windows writes it: the drive (or the share) as the volume name, and the
// path itself, with backslashes between names, as tag 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The name of the one volume a POSIX file system shows as; Carbon paths in alias records start
// with it.
inline constexpr std::string_view kAliasVolumeName = "FileSystem";

// What an alias record says about its target, as far as the engine uses it.
struct AliasRecordFields {
    std::string volumeName;
    std::string fileName;
    // Levels from the movie's folder (1) up to the common folder, and names from there down to
    // the file; -1 when the record has no relative route.
    int16_t levelsFrom = -1;
    int16_t levelsTo = -1;
    // Tag 2 turned into a path ("/dir/file", or on Windows C:\dir\file); none when the record
    // has no tag 2.
    std::optional<std::string> absolutePath;
};

// The record (the data of the 'alis' entry after its version and flags) for the media file at
// `mediaFilePath` seen from the movie file at `movieFilePath`. Throws std::bad_alloc.
[[nodiscard]] std::vector<uint8_t> MakeAliasRecord(std::string_view movieFilePath,
                                                   std::string_view mediaFilePath);

// The record's fields, or none when it is not a version 2 record or a size or length in it runs
// past its end. Throws std::bad_alloc.
[[nodiscard]] std::optional<AliasRecordFields> ParseAliasRecord(const uint8_t* record,
                                                                std::size_t size);

// The path the relative route leads to from the movie file at `movieFilePath`, or none when the
// record has no relative route or it climbs above the root.
[[nodiscard]] std::optional<std::string> RelativeAliasPath(const AliasRecordFields& fields,
                                                           std::string_view movieFilePath);

// The media file the record names: the relative route when a file is there, else the absolute
// path when a file is there, else none.
[[nodiscard]] std::optional<std::string> ResolveAliasRecord(const uint8_t* record, std::size_t size,
                                                            std::string_view movieFilePath);

}  // namespace engine
