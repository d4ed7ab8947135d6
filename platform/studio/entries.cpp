// The resolver and the host entries, bound to their host without closures: a fixed table of host
// slots, and for every slot its own set of entry functions, made from one template (slot i's
// entries are Entry<i, handler>). A host takes a free slot when it is made and frees it when it
// dies, so each live host hands out addresses of its own and no entry needs a "current host".
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "platform/studio/host_state.h"

namespace studio {
namespace {

std::array<std::atomic<Host::State*>, kHostSlots> gSlotOwners{};
std::mutex gSlotTaking;

template <typename Handler>
struct EntryShape;

// Turns a handler `R handler(Host::State&, A...)` into entry functions `R entry(A...)`, one per
// slot. A logged entry notes its own address in the host's log when the host keeps one; the
// resolver is not logged, since a lookup is no call.
template <typename R, typename... A>
struct EntryShape<R (*)(Host::State&, A...)> {
    // Nothing may unwind into the plugin: a failure inside the host becomes a fault and a zero
    // result. An entry of a slot with no host (a plugin copy that outlived its host) does
    // nothing.
    template <std::size_t Slot, auto Handler, bool Logged>
    static R Enter(A... arguments) {
        Host::State* host = gSlotOwners[Slot].load();
        if (host == nullptr) {
            return R();
        }
        try {
            if constexpr (Logged) {
                if (host->options.logEntryCalls) {
                    host->entryCalls.push_back(
                        reinterpret_cast<const void*>(&Enter<Slot, Handler, Logged>));
                }
            }
            return Handler(*host, arguments...);
        } catch (const std::exception& failure) {
            host->Fault(std::string("host failure: ") + failure.what());
            return R();
        }
    }
};

template <auto Handler, bool Logged, std::size_t... Slot>
void* EntryInSlot(std::size_t slot, std::index_sequence<Slot...>) {
    using Shape = EntryShape<decltype(Handler)>;
    static const std::array<void*, kHostSlots> addresses = {
        reinterpret_cast<void*>(&Shape::template Enter<Slot, Handler, Logged>)...};
    return addresses[slot];
}

// The address of that handler's entry function for the slot.
template <auto Handler, bool Logged = true>
void* EntryAddress(std::size_t slot) {
    return EntryInSlot<Handler, Logged>(slot, std::make_index_sequence<kHostSlots>{});
}

struct EntryRow {
    const char* name;
    void* (*address)(std::size_t slot);
};

constexpr EntryRow kEntries[] = {
    {"RegisterPluginVersion", &EntryAddress<&entry::RegisterPluginVersion>},
    {"REALGetRBVersion", &EntryAddress<&entry::GetRBVersion>},
    {"REALenterMovies", &EntryAddress<&entry::EnterMovies>},
    {"PluginRegisterClassExtension", &EntryAddress<&entry::RegisterClassExtension>},
    {"getMovieMovie", &EntryAddress<&entry::GetMovieMovie>},
    {"PluginNewInstance", &EntryAddress<&entry::NewInstance>},
    {"REALSetPropValueString", &EntryAddress<&entry::SetPropValueString>},
    {"REALSetPropValueInt", &EntryAddress<&entry::SetPropValueInt>},
    {"RuntimeRaiseException", &EntryAddress<&entry::RaiseException>},
    {"REALLockObject", &EntryAddress<&entry::LockObject>},
    {"REALUnlockObject", &EntryAddress<&entry::UnlockObject>},
    {"REALBuildString", &EntryAddress<&entry::BuildString>},
    {"REALSetStringEncoding", &EntryAddress<&entry::SetStringEncoding>},
    {"REALGetStringEncoding", &EntryAddress<&entry::GetStringEncoding>},
    {"REALConvertString", &EntryAddress<&entry::ConvertString>},
    {"REALLockString", &EntryAddress<&entry::LockString>},
    {"REALUnlockString", &EntryAddress<&entry::UnlockString>},
    {"PluginGetStringData", &EntryAddress<&entry::GetStringData>},
    {"PluginDisposeStringData", &EntryAddress<&entry::DisposeStringData>},
    {"StringGetCString", &EntryAddress<&entry::StringGetCString>},
    {"REALLoadGlobalMethod", &EntryAddress<&entry::LoadGlobalMethod>},
    {"REALBuildPictureFromDIB", &EntryAddress<&entry::BuildPictureFromDIB>},
    {"REALpathFromFolderItem", &EntryAddress<&entry::PathFromFolderItem>},
};

void* Resolve(Host::State& host, const char* entryName) {
    std::optional<std::string> name = CopyPluginText(entryName, 256);
    if (!name) {
        host.Fault("resolver: asked for a null name");
        return nullptr;
    }
    ++host.resolverQueries[*name];
    if (host.options.without.count(*name) != 0) {
        return nullptr;
    }
    if (*name == "REALGetRBVersion" && !host.options.version) {
        return nullptr;
    }
    auto found = host.entries.find(*name);
    return found == host.entries.end() ? nullptr : found->second;
}

// A free slot, now owned by `host`; none when every slot has a live host.
std::optional<std::size_t> TakeSlot(Host::State& host) {
    std::lock_guard<std::mutex> taking(gSlotTaking);
    for (std::size_t slot = 0; slot < kHostSlots; ++slot) {
        if (gSlotOwners[slot].load() == nullptr) {
            gSlotOwners[slot].store(&host);
            return slot;
        }
    }
    return std::nullopt;
}

}  // namespace

void MakeEntries(Host::State& host) {
    std::optional<std::size_t> slot = TakeSlot(host);
    if (!slot) {
        host.Fault("every one of the " + std::to_string(kHostSlots) +
                   " host slots has a live host: this host has no entries");
        return;
    }
    host.entrySlot = slot;
    host.resolver = EntryAddress<&Resolve, false>(*slot);
    for (const EntryRow& row : kEntries) {
        host.entries[row.name] = row.address(*slot);
    }
    host.lenB = EntryAddress<&entry::LenB>(*slot);
}

void ReleaseEntries(Host::State& host) {
    if (host.entrySlot) {
        gSlotOwners[*host.entrySlot].store(nullptr);
        host.entrySlot.reset();
    }
}

}  // namespace studio
