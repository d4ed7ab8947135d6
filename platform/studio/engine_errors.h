// The engine's result codes by name, for messages a person reads.
#pragma once

#include <string>
#include <string_view>

#include "platform/engine/base/engine_control.h"
#include "quicktime/quicktime.h"

namespace studio {

// The code's name as QuickTime spells it ("fnfErr"); "" for a code the engine does not name.
std::string_view EngineErrorName(OSErr error);

// "error -43 (fnfErr)"; an unnamed code is "error -12345 (unknown)".
std::string DescribeEngineError(OSErr error);

// Where the engine refused a movie file, as a person reads it: "moov/trak[2]/mdia/minf/stbl/stsz",
// "moov/trak, the atom header at offset 1234", "the top level" for a file without a moov.
std::string DescribeRefusalPlace(const engine_control::Refusal& refusal);

// Why a movie file did not open: the error, and where the engine refused the file when its last
// refusal is of this error ("error -2006 (badPublicMovieAtom) at moov/mvhd").
std::string DescribeMovieFileError(OSErr error);

}  // namespace studio
