// Shared pieces of the plugin's tests: hosts that load the real plugin file or the probe plugin,
// and the conversions between the host's references and the plugin's view of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host/host_api.h"
#include "platform/studio/host.h"

namespace zyx_test {

inline std::string BinDir() {
    const char* dir = std::getenv("ZYX_BIN_DIR");
    return dir != nullptr ? dir : ZYX_BIN_DIR;
}
#ifdef _WIN32
constexpr char kPluginSuffix[] = ".dll";
#else
constexpr char kPluginSuffix[] = ".so";
#endif
inline std::string PluginPath() {
    return BinDir() + "/zyxmovie" + kPluginSuffix;
}
inline std::string ProbePath() {
    return BinDir() + "/zyxmovie_probe" + kPluginSuffix;
}

// Every host entry the plugin uses, by name.
inline const std::vector<std::string>& AllEntryNames() {
    static const std::vector<std::string> names = {
        "RegisterPluginVersion",   "REALGetRBVersion",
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
    return names;
}

inline studio::HostOptions OptionsFor(std::optional<double> version,
                                      const std::string& plugin = PluginPath()) {
    studio::HostOptions options;
    options.version = version;
    options.pluginPath = plugin;
    return options;
}

// A host with the plugin loaded; fails the test when it cannot load.
inline std::unique_ptr<studio::Host> LoadedHost(studio::HostOptions options) {
    auto host = std::make_unique<studio::Host>(std::move(options));
    std::string error;
    EXPECT_TRUE(host->Load(&error)) << error;
    return host;
}

template <typename Function>
Function ProbeFunction(const studio::Host& host, const char* name) {
    auto function = reinterpret_cast<Function>(host.PluginSymbol(name));
    EXPECT_NE(function, nullptr) << name;
    return function;
}

inline HostString AsPlugin(studio::String* string) {
    return reinterpret_cast<HostString>(string);
}
inline HostObject AsPlugin(studio::Object* object) {
    return reinterpret_cast<HostObject>(object);
}
inline studio::String* AsHost(HostString string) {
    return reinterpret_cast<studio::String*>(string);
}
inline studio::Object* AsHost(HostObject object) {
    return reinterpret_cast<studio::Object*>(object);
}

}  // namespace zyx_test
