// A host that brings no movie engine of its own, as Real Studio brings none: it loads the plugin
// from the path it is given, lets it register, and calls one method on a movie of the engine the
// plugin loaded. It prints what it found, one fact a line, for plugin_folder_test.cpp:
//   engine PATH         the qtengine.dll the process holds, or "none"
//   methods N           how many declarations the plugin registered
//   TimeScaleZYX VALUE  the method's result on a new movie (only when the engine is there)
// It imports nothing but Windows, so that every DLL it ends up with came through the plugin.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

#include "host/host_api.h"

namespace {

// An exported routine of a module, typed; through void*, since FARPROC is another function type.
template <typename Routine>
Routine Exported(HMODULE module, const char* name) {
    return reinterpret_cast<Routine>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

REALclassDefinition* gRegistered = nullptr;
void* gMovie = nullptr;
int gObjectStandIn = 0;  // the address is the host object; nothing reads it

double HostVersion() {
    return 2013.03;
}

void RegisterClassExtension(REALclassDefinition* definition) {
    gRegistered = definition;
}

void* MovieOfObject(HostObject) {
    return gMovie;
}

void* Resolve(const char* name) {
    if (std::strcmp(name, "REALGetRBVersion") == 0) {
        return reinterpret_cast<void*>(&HostVersion);
    }
    if (std::strcmp(name, "PluginRegisterClassExtension") == 0) {
        return reinterpret_cast<void*>(&RegisterClassExtension);
    }
    if (std::strcmp(name, "getMovieMovie") == 0) {
        return reinterpret_cast<void*>(&MovieOfObject);
    }
    return nullptr;
}

std::string ModulePath(HMODULE module) {
    char path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    return std::string(path, length);
}

void* RegisteredFunction(const char* declaration) {
    for (uint32_t i = 0; gRegistered != nullptr && i < gRegistered->methodCount; ++i) {
        if (std::strcmp(gRegistered->methods[i].declaration, declaration) == 0) {
            return gRegistered->methods[i].function;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plugin_folder_host PLUGIN\n");
        return 2;
    }
    HMODULE plugin = LoadLibraryA(argv[1]);
    if (plugin == nullptr) {
        std::fprintf(stderr, "cannot load %s: error %lu\n", argv[1], GetLastError());
        return 2;
    }
    auto pluginMain = Exported<PluginMainFunction>(plugin, "REALPluginMain");
    if (pluginMain == nullptr) {
        std::fprintf(stderr, "no REALPluginMain\n");
        return 2;
    }
    pluginMain(&Resolve);

    HMODULE engine = GetModuleHandleA("qtengine.dll");
    std::printf("engine %s\n", engine != nullptr ? ModulePath(engine).c_str() : "none");
    std::printf("methods %u\n", gRegistered != nullptr ? gRegistered->methodCount : 0u);
    if (engine == nullptr) {
        return 0;
    }
    using NewMovieRoutine = void* (*)(int32_t flags);
    auto newMovie = Exported<NewMovieRoutine>(engine, "NewMovie");
    using TimeScaleMethod = int32_t (*)(HostObject movie);
    auto timeScale =
        reinterpret_cast<TimeScaleMethod>(RegisteredFunction("TimeScaleZYX as integer"));
    if (newMovie == nullptr || timeScale == nullptr) {
        std::fprintf(stderr, "no NewMovie, or no TimeScaleZYX\n");
        return 2;
    }
    gMovie = newMovie(0);
    std::printf("TimeScaleZYX %d\n",
                static_cast<int>(timeScale(reinterpret_cast<HostObject>(&gObjectStandIn))));
    return 0;
}
