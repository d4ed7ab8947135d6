// The host's named entries, each found through the resolver on first use and kept in its own slot.
// A missing entry leaves its slot empty, so it is asked for again at its next use, and the call
// gives the entry's neutral result (host/host_api.h names it on each signature).
#pragma once

#include "host/host_api.h"

namespace zyx {

// Keeps the resolver for every later lookup. Called once, by REALPluginMain, before any entry.
void SetHostResolver(HostResolver resolver);
// Asks the resolver directly, without a slot: for the two start-up entries.
void* ResolveHostEntryOnce(const char* name);

// The entries that have slots, in the order of their names in host_entries.cpp.
enum class HostEntry {
    EnterMovies,
    RegisterClassExtension,
    GetMovieMovie,
    NewInstance,
    SetPropValueString,
    SetPropValueInt,
    RaiseException,
    LockObject,
    UnlockObject,
    BuildString,
    SetStringEncoding,
    GetStringEncoding,
    ConvertString,
    LockString,
    UnlockString,
    GetStringData,
    DisposeStringData,
    StringGetCString,
    LoadGlobalMethod,
    BuildPictureFromDIB,
    PathFromFolderItem,
    Count
};

// The entry's address, looked up now if its slot is empty; null when the host lacks it.
void* FindHostEntry(HostEntry entry);

// The host's global method "LenB( s as string ) as integer", loaded through
// "REALLoadGlobalMethod" into a slot of its own; null while the host cannot give it.
LenBMethod FindLenB();

// ---- One wrapper per entry: the host's answer, or the neutral result when it has no entry.

int32_t HostEnterMovies();
void HostRegisterClassExtension(REALclassDefinition* definition);
void* HostGetMovieMovie(HostObject movie);
HostObject HostNewInstance(const char* className);
void HostSetPropValueString(HostObject object, const char* property, HostString value);
void HostSetPropValueInt(HostObject object, const char* property, int32_t value);
void HostRaiseException(HostObject exception);
void HostLockObject(HostObject object);
void HostUnlockObject(HostObject object);
HostString HostBuildString(const char* bytes, int32_t count);
void HostSetStringEncoding(HostString string, TextEncoding encoding);
TextEncoding HostGetStringEncoding(HostString string);
HostString HostConvertString(HostString string, TextEncoding encoding);
void HostLockString(HostString string);
void HostUnlockString(HostString string);
HostObject HostBuildPictureFromDIB(void* dib);
HostString HostPathFromFolderItem(HostObject folderItem);

}  // namespace zyx
