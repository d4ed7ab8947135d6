// Helpers shared by the host's tests: reaching entries through a host's resolver, and the paths
// of the plugins the tests load.
#pragma once

#include <string>

#include "platform/studio/host.h"
#include "platform/studio/host_records.h"
#include "test_process.h"

namespace studio_test {

// The entry of that name from the host's resolver, typed; null when the host has none.
template <typename Entry>
Entry EntryOf(const studio::Host& host, const char* name) {
    return reinterpret_cast<Entry>(host.resolver()(name));
}

inline std::string BinPath(const std::string& file) {
    return std::string(ZYX_BIN_DIR) + "/" + file;
}

inline std::string FixturePluginPath() {
    return BinPath(PluginFileName("studio_fixture_plugin"));
}

}  // namespace studio_test
