#include "host/host_entries.h"

#include <cstddef>

namespace zyx {
namespace {

constexpr const char* kEntryNames[] = {
    "REALenterMovies",         "PluginRegisterClassExtension",
    "getMovieMovie",           "PluginNewInstance",
    "REALSetPropValueString",  "REALSetPropValueInt",
    "RuntimeRaiseException",   "REALLockObject",
    "REALUnlockObject",        "REALBuildString",
    "REALSetStringEncoding",   "REALGetStringEncoding",
    "REALConvertString",       "REALLockString",
    "REALUnlockString",        "PluginGetStringData",
    "PluginDisposeStringData", "StringGetCString",
    "REALLoadGlobalMethod",    "REALBuildPictureFromDIB",
    "REALpathFromFolderItem",
};
constexpr std::size_t kEntryCount = static_cast<std::size_t>(HostEntry::Count);
static_assert(sizeof(kEntryNames) / sizeof(kEntryNames[0]) == kEntryCount, "one name per entry");

constexpr const char* kLenBDeclaration = "LenB( s as string ) as integer";

HostResolver gResolver = nullptr;
void* gSlots[kEntryCount] = {};
LenBMethod gLenB = nullptr;

template <typename Function>
Function EntryAs(HostEntry entry) {
    return reinterpret_cast<Function>(FindHostEntry(entry));
}

}  // namespace

void SetHostResolver(HostResolver resolver) {
    gResolver = resolver;
}

void* ResolveHostEntryOnce(const char* name) {
    return gResolver != nullptr ? gResolver(name) : nullptr;
}

void* FindHostEntry(HostEntry entry) {
    void*& slot = gSlots[static_cast<std::size_t>(entry)];
    if (slot == nullptr) {
        slot = ResolveHostEntryOnce(kEntryNames[static_cast<std::size_t>(entry)]);
    }
    return slot;
}

LenBMethod FindLenB() {
    if (gLenB == nullptr) {
        if (auto load = EntryAs<LoadGlobalMethodEntry>(HostEntry::LoadGlobalMethod)) {
            gLenB = reinterpret_cast<LenBMethod>(load(nullptr, kLenBDeclaration));
        }
    }
    return gLenB;
}

int32_t HostEnterMovies() {
    auto entry = EntryAs<EnterMoviesEntry>(HostEntry::EnterMovies);
    return entry != nullptr ? entry() : 0;
}

void HostRegisterClassExtension(REALclassDefinition* definition) {
    if (auto entry = EntryAs<RegisterClassExtensionEntry>(HostEntry::RegisterClassExtension)) {
        entry(definition);
    }
}

void* HostGetMovieMovie(HostObject movie) {
    auto entry = EntryAs<GetMovieMovieEntry>(HostEntry::GetMovieMovie);
    return entry != nullptr ? entry(movie) : nullptr;
}

HostObject HostNewInstance(const char* className) {
    auto entry = EntryAs<NewInstanceEntry>(HostEntry::NewInstance);
    return entry != nullptr ? entry(className) : nullptr;
}

void HostSetPropValueString(HostObject object, const char* property, HostString value) {
    if (auto entry = EntryAs<SetPropValueStringEntry>(HostEntry::SetPropValueString)) {
        entry(object, property, value);
    }
}

void HostSetPropValueInt(HostObject object, const char* property, int32_t value) {
    if (auto entry = EntryAs<SetPropValueIntEntry>(HostEntry::SetPropValueInt)) {
        entry(object, property, value);
    }
}

void HostRaiseException(HostObject exception) {
    if (auto entry = EntryAs<RaiseExceptionEntry>(HostEntry::RaiseException)) {
        entry(exception);
    }
}

void HostLockObject(HostObject object) {
    if (auto entry = EntryAs<ObjectReferenceEntry>(HostEntry::LockObject)) {
        entry(object);
    }
}

void HostUnlockObject(HostObject object) {
    if (auto entry = EntryAs<ObjectReferenceEntry>(HostEntry::UnlockObject)) {
        entry(object);
    }
}

HostString HostBuildString(const char* bytes, int32_t count) {
    auto entry = EntryAs<BuildStringEntry>(HostEntry::BuildString);
    return entry != nullptr ? entry(bytes, count) : nullptr;
}

void HostSetStringEncoding(HostString string, TextEncoding encoding) {
    if (auto entry = EntryAs<SetStringEncodingEntry>(HostEntry::SetStringEncoding)) {
        entry(string, encoding);
    }
}

TextEncoding HostGetStringEncoding(HostString string) {
    auto entry = EntryAs<GetStringEncodingEntry>(HostEntry::GetStringEncoding);
    return entry != nullptr ? entry(string) : kEncodingMacRoman;
}

HostString HostConvertString(HostString string, TextEncoding encoding) {
    auto entry = EntryAs<ConvertStringEntry>(HostEntry::ConvertString);
    return entry != nullptr ? entry(string, encoding) : nullptr;
}

void HostLockString(HostString string) {
    if (auto entry = EntryAs<StringReferenceEntry>(HostEntry::LockString)) {
        entry(string);
    }
}

void HostUnlockString(HostString string) {
    if (auto entry = EntryAs<StringReferenceEntry>(HostEntry::UnlockString)) {
        entry(string);
    }
}

HostObject HostBuildPictureFromDIB(void* dib) {
    auto entry = EntryAs<BuildPictureFromDIBEntry>(HostEntry::BuildPictureFromDIB);
    return entry != nullptr ? entry(dib, 1) : nullptr;
}

HostString HostPathFromFolderItem(HostObject folderItem) {
    auto entry = EntryAs<PathFromFolderItemEntry>(HostEntry::PathFromFolderItem);
    return entry != nullptr ? entry(folderItem) : nullptr;
}

}  // namespace zyx
