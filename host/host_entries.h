// The host's named entries. Each has one row below binding its slot, its name and its signature;
// a slotted entry is found through the resolver on first use and kept in its slot. A missing entry
// leaves its slot empty, so it is asked for again at its next use, and the call gives the entry's
// neutral result (host/host_api.h names it on each signature).
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "host/host_api.h"

namespace zyx {

// Keeps the resolver for every later lookup. Called once, by REALPluginMain, before any entry.
void SetHostResolver(HostResolver resolver);

// Every host entry the plugin calls, in the order of the rows of kHostEntries.
enum class HostEntry {
    RegisterPluginVersion,
    GetRBVersion,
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
constexpr std::size_t kHostEntryCount = static_cast<std::size_t>(HostEntry::Count);

// How an entry is found.
enum class Lookup : unsigned char {
    Kept,  // on first use, then kept in its slot
    Once,  // at start-up only, straight from the resolver, and not kept
};

template <typename Signature>
struct EntryRow {
    using Type = Signature;
    HostEntry entry;
    const char* name;
    Lookup lookup = Lookup::Kept;
};

// One row per entry, in the enum's order: the row's type carries the signature, so naming the
// slot names both the host's name for it and the type it is called through.
inline constexpr auto kHostEntries = std::make_tuple(
    EntryRow<RegisterPluginVersionEntry>{HostEntry::RegisterPluginVersion, "RegisterPluginVersion",
                                         Lookup::Once},
    EntryRow<GetRBVersionEntry>{HostEntry::GetRBVersion, "REALGetRBVersion", Lookup::Once},
    EntryRow<EnterMoviesEntry>{HostEntry::EnterMovies, "REALenterMovies"},
    EntryRow<RegisterClassExtensionEntry>{HostEntry::RegisterClassExtension,
                                          "PluginRegisterClassExtension"},
    EntryRow<GetMovieMovieEntry>{HostEntry::GetMovieMovie, "getMovieMovie"},
    EntryRow<NewInstanceEntry>{HostEntry::NewInstance, "PluginNewInstance"},
    EntryRow<SetPropValueStringEntry>{HostEntry::SetPropValueString, "REALSetPropValueString"},
    EntryRow<SetPropValueIntEntry>{HostEntry::SetPropValueInt, "REALSetPropValueInt"},
    EntryRow<RaiseExceptionEntry>{HostEntry::RaiseException, "RuntimeRaiseException"},
    EntryRow<ObjectReferenceEntry>{HostEntry::LockObject, "REALLockObject"},
    EntryRow<ObjectReferenceEntry>{HostEntry::UnlockObject, "REALUnlockObject"},
    EntryRow<BuildStringEntry>{HostEntry::BuildString, "REALBuildString"},
    EntryRow<SetStringEncodingEntry>{HostEntry::SetStringEncoding, "REALSetStringEncoding"},
    EntryRow<GetStringEncodingEntry>{HostEntry::GetStringEncoding, "REALGetStringEncoding"},
    EntryRow<ConvertStringEntry>{HostEntry::ConvertString, "REALConvertString"},
    EntryRow<StringReferenceEntry>{HostEntry::LockString, "REALLockString"},
    EntryRow<StringReferenceEntry>{HostEntry::UnlockString, "REALUnlockString"},
    EntryRow<GetStringDataEntry>{HostEntry::GetStringData, "PluginGetStringData"},
    EntryRow<DisposeStringDataEntry>{HostEntry::DisposeStringData, "PluginDisposeStringData"},
    EntryRow<StringGetCStringEntry>{HostEntry::StringGetCString, "StringGetCString"},
    EntryRow<LoadGlobalMethodEntry>{HostEntry::LoadGlobalMethod, "REALLoadGlobalMethod"},
    EntryRow<BuildPictureFromDIBEntry>{HostEntry::BuildPictureFromDIB, "REALBuildPictureFromDIB"},
    EntryRow<PathFromFolderItemEntry>{HostEntry::PathFromFolderItem, "REALpathFromFolderItem"});

template <std::size_t... Index>
constexpr bool RowsInEntryOrder(std::index_sequence<Index...>) {
    return ((std::get<Index>(kHostEntries).entry == static_cast<HostEntry>(Index)) && ...);
}
static_assert(std::tuple_size_v<decltype(kHostEntries)> == kHostEntryCount, "one row per entry");
static_assert(RowsInEntryOrder(std::make_index_sequence<kHostEntryCount>{}),
              "the rows are in the order of HostEntry");

template <HostEntry E>
constexpr const auto& RowOf() {
    return std::get<static_cast<std::size_t>(E)>(kHostEntries);
}
// The signature the entry is called through.
template <HostEntry E>
using EntrySignature = typename std::decay_t<decltype(RowOf<E>())>::Type;

// The entry's address from its slot, looked up now if the slot is empty; null when the host
// lacks it.
void* FindHostEntry(HostEntry entry);
// The address straight from the resolver, kept nowhere.
void* ResolveHostEntryOnce(HostEntry entry);

// A slotted entry, typed by its row.
template <HostEntry E>
EntrySignature<E> Entry() {
    static_assert(RowOf<E>().lookup == Lookup::Kept, "a start-up entry has no slot");
    return reinterpret_cast<EntrySignature<E>>(FindHostEntry(E));
}

// A start-up entry, typed by its row: asked for once, at the one place that calls it.
template <HostEntry E>
EntrySignature<E> EntryAtStartUp() {
    static_assert(RowOf<E>().lookup == Lookup::Once, "a slotted entry is kept in its slot");
    return reinterpret_cast<EntrySignature<E>>(ResolveHostEntryOnce(E));
}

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
