#include "host/host_entries.h"

#include <array>

namespace zyx {
namespace {

template <std::size_t... Index>
constexpr std::array<const char*, sizeof...(Index)> NamesOfRows(std::index_sequence<Index...>) {
    return {std::get<Index>(kHostEntries).name...};
}
constexpr auto kEntryNames = NamesOfRows(std::make_index_sequence<kHostEntryCount>{});

constexpr const char* kLenBDeclaration = "LenB( s as string ) as integer";

HostResolver gResolver = nullptr;
void* gSlots[kHostEntryCount] = {};
LenBMethod gLenB = nullptr;

template <typename Signature>
struct ResultOfSignature;
template <typename Result, typename... Parameters>
struct ResultOfSignature<Result (*)(Parameters...)> {
    using Type = Result;
};
template <HostEntry E>
using EntryResult = typename ResultOfSignature<EntrySignature<E>>::Type;

// The shape every wrapper shares: the host's answer, or `missing` when it has no such entry.
template <HostEntry E, typename... Arguments>
EntryResult<E> CallOr(EntryResult<E> missing, Arguments... arguments) {
    const auto entry = Entry<E>();
    return entry != nullptr ? entry(arguments...) : missing;
}

// The same for entries whose answer the plugin does not use.
template <HostEntry E, typename... Arguments>
void CallIfOffered(Arguments... arguments) {
    if (const auto entry = Entry<E>()) {
        (void)entry(arguments...);
    }
}

}  // namespace

void SetHostResolver(HostResolver resolver) {
    gResolver = resolver;
}

void* ResolveHostEntryOnce(HostEntry entry) {
    return gResolver != nullptr ? gResolver(kEntryNames[static_cast<std::size_t>(entry)]) : nullptr;
}

void* FindHostEntry(HostEntry entry) {
    void*& slot = gSlots[static_cast<std::size_t>(entry)];
    if (slot == nullptr) {
        slot = ResolveHostEntryOnce(entry);
    }
    return slot;
}

LenBMethod FindLenB() {
    if (gLenB == nullptr) {
        if (auto load = Entry<HostEntry::LoadGlobalMethod>()) {
            gLenB = reinterpret_cast<LenBMethod>(load(nullptr, kLenBDeclaration));
        }
    }
    return gLenB;
}

int32_t HostEnterMovies() {
    return CallOr<HostEntry::EnterMovies>(0);
}

void HostRegisterClassExtension(REALclassDefinition* definition) {
    CallIfOffered<HostEntry::RegisterClassExtension>(definition);
}

void* HostGetMovieMovie(HostObject movie) {
    return CallOr<HostEntry::GetMovieMovie>(nullptr, movie);
}

HostObject HostNewInstance(const char* className) {
    return CallOr<HostEntry::NewInstance>(nullptr, className);
}

void HostSetPropValueString(HostObject object, const char* property, HostString value) {
    CallIfOffered<HostEntry::SetPropValueString>(object, property, value);
}

void HostSetPropValueInt(HostObject object, const char* property, int32_t value) {
    CallIfOffered<HostEntry::SetPropValueInt>(object, property, value);
}

void HostRaiseException(HostObject exception) {
    CallIfOffered<HostEntry::RaiseException>(exception);
}

void HostLockObject(HostObject object) {
    CallIfOffered<HostEntry::LockObject>(object);
}

void HostUnlockObject(HostObject object) {
    CallIfOffered<HostEntry::UnlockObject>(object);
}

HostString HostBuildString(const char* bytes, int32_t count) {
    return CallOr<HostEntry::BuildString>(nullptr, bytes, count);
}

void HostSetStringEncoding(HostString string, TextEncoding encoding) {
    CallIfOffered<HostEntry::SetStringEncoding>(string, encoding);
}

TextEncoding HostGetStringEncoding(HostString string) {
    return CallOr<HostEntry::GetStringEncoding>(kEncodingMacRoman, string);
}

HostString HostConvertString(HostString string, TextEncoding encoding) {
    return CallOr<HostEntry::ConvertString>(nullptr, string, encoding);
}

void HostLockString(HostString string) {
    CallIfOffered<HostEntry::LockString>(string);
}

void HostUnlockString(HostString string) {
    CallIfOffered<HostEntry::UnlockString>(string);
}

HostObject HostBuildPictureFromDIB(void* dib) {
    const HostBoolean hostOwnsBitmap = 1;
    return CallOr<HostEntry::BuildPictureFromDIB>(nullptr, dib, hostOwnsBitmap);
}

HostString HostPathFromFolderItem(HostObject folderItem) {
    return CallOr<HostEntry::PathFromFolderItem>(nullptr, folderItem);
}

}  // namespace zyx
