// The engine's result codes by name, for messages a person reads.
#pragma once

#include <string>
#include <string_view>

#include "quicktime/quicktime.h"

namespace studio {

// The code's name as QuickTime spells it ("fnfErr"); "" for a code the engine does not name.
std::string_view EngineErrorName(OSErr error);

// "error -43 (fnfErr)"; an unnamed code is "error -12345 (unknown)".
std::string DescribeEngineError(OSErr error);

}  // namespace studio
