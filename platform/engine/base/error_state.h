// The Movie Toolbox's error state: the result of the last routine called and the first failure
// since the sticky error was cleared. One instance per process.
#pragma once

#include "quicktime/quicktime.h"

namespace engine {

// Records a routine's result: it becomes the last result, and the sticky one if none is held.
void ReportResult(OSErr result);
[[nodiscard]] OSErr LastResult();
[[nodiscard]] OSErr StickyResult();
void ClearStickyResult();

}  // namespace engine
