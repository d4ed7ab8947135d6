// Saving and flattening movies to files named by host folder items.
#pragma once

#include "host/host_api.h"
#include "quicktime/quicktime.h"

namespace zyx {

// Fills `spec` with the file a host folder item names: true when it now names that file, a file
// not there yet included (QuickTime gives fnfErr with a usable spec for one). False for a nil
// item and for a path QuickTime cannot use.
bool FolderItemToFSSpec(FSSpec* spec, HostObject item);

}  // namespace zyx
