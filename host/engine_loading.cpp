#include "host/engine_loading.h"

#if defined(_WIN32)

#include <string>

#include "platform/win32/win32.h"
// After the Windows declarations, which it uses.
#include <delayimp.h>

namespace zyx {
namespace {

constexpr char kEngineFile[] = "qtengine.dll";
constexpr wchar_t kEngineFileW[] = L"qtengine.dll";

HMODULE gEngine = nullptr;

// The full path of the file this code was loaded from; empty when Windows cannot tell.
std::wstring PluginFilePath() {
    HMODULE plugin = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&PluginFilePath), &plugin)) {
        return {};
    }
    // Paths may be longer than MAX_PATH: grow until the whole name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(plugin, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The engine beside the plugin; with the altered search path the engine's own imports (the
// FFmpeg DLLs) are looked for in its folder too.
HMODULE LoadEngineBesidePlugin() {
    const std::wstring plugin = PluginFilePath();
    const std::size_t separator = plugin.find_last_of(L"\\/");
    if (separator == std::wstring::npos) {
        return nullptr;
    }
    const std::wstring engine = plugin.substr(0, separator + 1) + kEngineFileW;
    return LoadLibraryExW(engine.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The delay-load helper asks before it loads a DLL by name: the engine is the one loaded above.
FARPROC WINAPI BeforeDelayLoad(unsigned notification, PDelayLoadInfo info) {
    if (notification == dliNotePreLoadLibrary && gEngine != nullptr &&
        lstrcmpiA(info->szDll, kEngineFile) == 0) {
        return reinterpret_cast<FARPROC>(gEngine);
    }
    return nullptr;
}

}  // namespace

bool LoadMovieEngine() {
    if (gEngine == nullptr) {
        gEngine = GetModuleHandleW(kEngineFileW);
    }
    if (gEngine == nullptr) {
        gEngine = LoadEngineBesidePlugin();
    }
    return gEngine != nullptr;
}

}  // namespace zyx

// Read by the delay-load helper of the MinGW runtime; its declaration in delayimp.h gives it C
// linkage.
PfnDliHook __pfnDliNotifyHook2 = zyx::BeforeDelayLoad;

#else

namespace zyx {

bool LoadMovieEngine() {
    return true;
}

}  // namespace zyx

#endif
