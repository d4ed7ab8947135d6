// Data references: which file a media's samples live in, and opening it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/engine/model/movie_model.h"

namespace engine {

// The kind of a dref entry of `type` with `flags`.
[[nodiscard]] DataReference::Kind DataReferenceKind(OSType type, uint32_t flags);

// The path a 'file:' URL names (file:///dir/name, file://localhost/dir/name, %XX escapes; on
// Windows file:///C:/dir/name names C:/dir/name), or none for other URLs.
[[nodiscard]] std::optional<std::string> PathFromFileURL(std::string_view url);

// Finds and opens the file the reference names: the movie file itself for a self-reference (the
// one already open when `movieFile` is given), the alias record's target (relative route first,
// then its absolute path) or the file URL. Sets `path` and `file`; couldNotResolveDataRef when no
// file can be opened (file left null). Memory references need nothing. Throws std::bad_alloc.
[[nodiscard]] OSErr ResolveDataReference(DataReference& reference, const std::string& movieFilePath,
                                         const std::shared_ptr<SourceFile>& movieFile);

}  // namespace engine
