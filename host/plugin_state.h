// What start-up learns about the host: written once by REALPluginMain, read without locks after.
#pragma once

#include <cstdint>

namespace zyx {

// The host's version (2013.03), 0.0 when the host reports none.
double HostVersion();
// The plugin-interface level spoken with the host: 9 to 12.
int32_t SdkLevel();

// The level for a host version: the first threshold it reaches; NaN reaches none.
int32_t SdkLevelForVersion(double hostVersion);

}  // namespace zyx
