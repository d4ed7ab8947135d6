#include "platform/engine/model/data_references.h"

#include <cctype>
#include <cstring>

#include "platform/engine/model/alias_records.h"

namespace engine {
namespace {

constexpr uint32_t kSelfReference = 1;
constexpr OSType kResourceDataType = FourCC("rsrc");

int HexDigit(char character) {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    return -1;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t index = 0; index < prefix.size(); ++index) {
        const char a =
            text[index] >= 'A' && text[index] <= 'Z' ? text[index] - 'A' + 'a' : text[index];
        if (a != prefix[index]) {
            return false;
        }
    }
    return true;
}

// The URL text of a 'url ' entry: up to its terminator.
std::string_view URLText(const std::vector<uint8_t>& data) {
    const char* text = reinterpret_cast<const char*>(data.data());
    const void* end = data.empty() ? nullptr : std::memchr(text, 0, data.size());
    return std::string_view(text,
                            end == nullptr ? data.size() : static_cast<const char*>(end) - text);
}

OSErr OpenInto(DataReference& reference, const std::string& path) {
    reference.path = path;
    std::shared_ptr<SourceFile> file;
    if (SourceFile::Open(path, &file) != noErr) {
        reference.file = nullptr;
        return couldNotResolveDataRef;
    }
    reference.file = std::move(file);
    return noErr;
}

// A URL puts a Windows drive after the path's first slash (file:///C:/dir/name), where the
// Windows path has none.
std::string WithoutSlashBeforeDrive(std::string path) {
#if defined(_WIN32)
    if (path.size() >= 3 && path[0] == '/' && std::isalpha(static_cast<unsigned char>(path[1])) &&
        path[2] == ':') {
        path.erase(0, 1);
    }
#endif
    return path;
}

}  // namespace

DataReference::Kind DataReferenceKind(OSType type, uint32_t flags) {
    if (type == kResourceDataType) {
        return DataReference::Kind::other;
    }
    if ((flags & kSelfReference) != 0) {
        return DataReference::Kind::self;
    }
    if (type == AliasDataHandlerSubType) {
        return DataReference::Kind::alias;
    }
    if (type == URLDataHandlerSubType) {
        return DataReference::Kind::url;
    }
    return DataReference::Kind::other;
}

std::optional<std::string> PathFromFileURL(std::string_view url) {
    if (!StartsWithIgnoringCase(url, "file:")) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !StartsWithIgnoringCase(host, "localhost")) {
            return std::nullopt;
        }
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') {
        return std::nullopt;
    }
    std::string path;
    for (std::size_t index = 0; index < rest.size(); ++index) {
        if (rest[index] == '%' && index + 2 < rest.size() && HexDigit(rest[index + 1]) >= 0 &&
            HexDigit(rest[index + 2]) >= 0) {
            const char decoded =
                static_cast<char>(HexDigit(rest[index + 1]) * 16 + HexDigit(rest[index + 2]));
            if (decoded == 0) {
                return std::nullopt;
            }
            path.push_back(decoded);
            index += 2;
        } else {
            path.push_back(rest[index]);
        }
    }
    return WithoutSlashBeforeDrive(std::move(path));
}

OSErr ResolveDataReference(DataReference& reference, const std::string& movieFilePath,
                           const std::shared_ptr<SourceFile>& movieFile) {
    switch (reference.kind) {
        case DataReference::Kind::memory:
            return noErr;
        case DataReference::Kind::self:
            if (movieFile != nullptr) {
                reference.path = movieFile->Path();
                reference.file = movieFile;
                return noErr;
            }
            if (movieFilePath.empty()) {
                return couldNotResolveDataRef;
            }
            return OpenInto(reference, movieFilePath);
        case DataReference::Kind::alias: {
            const std::optional<std::string> target =
                ResolveAliasRecord(reference.data.data(), reference.data.size(), movieFilePath);
            if (!target) {
                return couldNotResolveDataRef;
            }
            return OpenInto(reference, *target);
        }
        case DataReference::Kind::url: {
            const std::optional<std::string> target = PathFromFileURL(URLText(reference.data));
            if (!target) {
                return couldNotResolveDataRef;
            }
            return OpenInto(reference, *target);
        }
        case DataReference::Kind::other:
            break;
    }
    return couldNotResolveDataRef;
}

}  // namespace engine
