// QuickTime's routine that names a file by its native path, and its UTF-8 sibling for the host.
#include <new>
#include <optional>
#include <string>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/routine_call.h"
#include "platform/engine/model/file_specs.h"
#include "platform/engine/model/text_encodings.h"

using engine::RoutineCall;
using engine::TracedText;

namespace {

bool ErrorIfMissing(int32_t flags) {
    return (static_cast<uint32_t>(flags) & kErrorIfFileNotFound) != 0;
}

// Converts the path with `toUtf8`, which gives none for a name the file system cannot hold.
template <typename Conversion>
OSErr NameFile(RoutineCall& call, const char* path, FSSpec* outFile, int32_t flags,
               Conversion toUtf8) {
    if (call.Failed()) {
        return call.Result();
    }
    if (path == nullptr || outFile == nullptr) {
        return call.Finish(paramErr);
    }
    try {
        const std::optional<std::string> utf8Path = toUtf8(path);
        if (!utf8Path) {
            return call.Finish(bdNamErr);
        }
        return call.Finish(engine::FSSpecFromUTF8Path(*utf8Path, ErrorIfMissing(flags), *outFile));
    } catch (const std::bad_alloc&) {
        return call.Finish(memFullErr);
    }
}

}  // namespace

extern "C" OSErr NativePathNameToFSSpec(char* inName, FSSpec* outFile, int32_t flags) {
    RoutineCall call("NativePathNameToFSSpec", TracedText{inName}, outFile, flags);
    return NameFile(call, inName, outFile, flags,
                    [](const char* path) { return engine::Utf8FromWindowsLatin1(path); });
}

extern "C" OSErr UTF8PathNameToFSSpec(const char* path, FSSpec* outFile, int32_t flags) {
    RoutineCall call("UTF8PathNameToFSSpec", TracedText{path}, outFile, flags);
    return NameFile(call, path, outFile, flags, [](const char* utf8Path) {
        return engine::IsWellFormedUtf8(utf8Path) ? std::optional<std::string>(utf8Path)
                                                  : std::nullopt;
    });
}
