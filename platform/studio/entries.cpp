// The resolver and the host entries. Every entry is a libffi closure bound to its Host's state,
// so each host hands out addresses of its own and no entry needs a global "current host".
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/studio/host_state.h"

namespace studio {
namespace {

template <typename T>
ffi_type* FfiTypeOf() {
    if constexpr (std::is_void_v<T>) {
        return &ffi_type_void;
    } else if constexpr (std::is_pointer_v<T>) {
        return &ffi_type_pointer;
    } else if constexpr (std::is_same_v<T, double>) {
        return &ffi_type_double;
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        return &ffi_type_uint8;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return &ffi_type_sint32;
    } else {
        static_assert(std::is_same_v<T, uint32_t>, "entries take 32-bit words, bytes or doubles");
        return &ffi_type_uint32;
    }
}

// libffi wants integral results widened to a full register.
template <typename R>
void StoreResult(void* slot, R value) {
    if constexpr (std::is_integral_v<R> && std::is_signed_v<R>) {
        *static_cast<ffi_sarg*>(slot) = value;
    } else if constexpr (std::is_integral_v<R>) {
        *static_cast<ffi_arg*>(slot) = value;
    } else {
        *static_cast<R*>(slot) = value;
    }
}

template <typename Handler>
struct Adapter;

// Turns a handler `R handler(Host::State&, A...)` into a closure function.
template <typename R, typename... A>
struct Adapter<R (*)(Host::State&, A...)> {
    static ffi_type* Result() { return FfiTypeOf<R>(); }
    static std::vector<ffi_type*> Arguments() { return {FfiTypeOf<A>()...}; }

    template <auto Handler, std::size_t... I>
    static void Run(Host::State& host, void* result, void** arguments, std::index_sequence<I...>) {
        if constexpr (std::is_void_v<R>) {
            Handler(host, *static_cast<A*>(arguments[I])...);
        } else {
            StoreResult<R>(result, Handler(host, *static_cast<A*>(arguments[I])...));
        }
    }

    // Nothing may unwind into the plugin: a failure inside the host becomes a fault and a
    // zero result.
    template <auto Handler>
    static void Invoke(ffi_cif*, void* result, void** arguments, void* user) {
        auto& host = *static_cast<Host::State*>(user);
        try {
            Run<Handler>(host, result, arguments, std::index_sequence_for<A...>{});
        } catch (const std::exception& failure) {
            host.Fault(std::string("host failure: ") + failure.what());
            if constexpr (!std::is_void_v<R>) {
                StoreResult<R>(result, R{});
            }
        }
    }
};

struct Recipe {
    ffi_type* result;
    std::vector<ffi_type*> arguments;
    void (*function)(ffi_cif*, void*, void**, void*);
};

template <auto Handler>
Recipe RecipeFor() {
    using Shape = Adapter<decltype(Handler)>;
    return {Shape::Result(), Shape::Arguments(), &Shape::template Invoke<Handler>};
}

std::unique_ptr<Closure> MakeClosure(const Recipe& recipe, Host::State& host) {
    auto made = std::make_unique<Closure>();
    made->argumentTypes = recipe.arguments;
    if (ffi_prep_cif(&made->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(made->argumentTypes.size()),
                     recipe.result, made->argumentTypes.data()) != FFI_OK) {
        throw std::runtime_error("ffi_prep_cif failed for a host entry");
    }
    made->closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &made->code));
    if (made->closure == nullptr || ffi_prep_closure_loc(made->closure, &made->cif, recipe.function,
                                                         &host, made->code) != FFI_OK) {
        throw std::runtime_error("no libffi closure for a host entry");
    }
    return made;
}

struct EntryRow {
    const char* name;
    Recipe recipe;
};

std::vector<EntryRow> EntryTable() {
    return {
        {"RegisterPluginVersion", RecipeFor<&entry::RegisterPluginVersion>()},
        {"REALGetRBVersion", RecipeFor<&entry::GetRBVersion>()},
        {"REALenterMovies", RecipeFor<&entry::EnterMovies>()},
        {"PluginRegisterClassExtension", RecipeFor<&entry::RegisterClassExtension>()},
        {"getMovieMovie", RecipeFor<&entry::GetMovieMovie>()},
        {"PluginNewInstance", RecipeFor<&entry::NewInstance>()},
        {"REALSetPropValueString", RecipeFor<&entry::SetPropValueString>()},
        {"REALSetPropValueInt", RecipeFor<&entry::SetPropValueInt>()},
        {"RuntimeRaiseException", RecipeFor<&entry::RaiseException>()},
        {"REALLockObject", RecipeFor<&entry::LockObject>()},
        {"REALUnlockObject", RecipeFor<&entry::UnlockObject>()},
        {"REALBuildString", RecipeFor<&entry::BuildString>()},
        {"REALSetStringEncoding", RecipeFor<&entry::SetStringEncoding>()},
        {"REALGetStringEncoding", RecipeFor<&entry::GetStringEncoding>()},
        {"REALConvertString", RecipeFor<&entry::ConvertString>()},
        {"REALLockString", RecipeFor<&entry::LockString>()},
        {"REALUnlockString", RecipeFor<&entry::UnlockString>()},
        {"PluginGetStringData", RecipeFor<&entry::GetStringData>()},
        {"PluginDisposeStringData", RecipeFor<&entry::DisposeStringData>()},
        {"StringGetCString", RecipeFor<&entry::StringGetCString>()},
        {"REALLoadGlobalMethod", RecipeFor<&entry::LoadGlobalMethod>()},
        {"REALBuildPictureFromDIB", RecipeFor<&entry::BuildPictureFromDIB>()},
        {"REALpathFromFolderItem", RecipeFor<&entry::PathFromFolderItem>()},
    };
}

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
    return found == host.entries.end() ? nullptr : found->second->code;
}

}  // namespace

Closure::~Closure() {
    if (closure != nullptr) {
        ffi_closure_free(closure);
    }
}

void MakeEntries(Host::State& host) {
    host.resolver = MakeClosure(RecipeFor<&Resolve>(), host);
    for (const EntryRow& row : EntryTable()) {
        host.entries[row.name] = MakeClosure(row.recipe, host);
    }
    host.lenB = MakeClosure(RecipeFor<&entry::LenB>(), host);
}

}  // namespace studio
