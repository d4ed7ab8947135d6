// zyxhost --atoms: a movie file's atom tree as the engine reads it, one atom a line.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/base/engine_control.h"

namespace studio {

// One line per atom, children indented two spaces under their parent: its type (numbered among
// its siblings of that type where there are several), offset, size and what the engine did with
// it; the refused atom says so, with the refusal's error.
//   moov  offset 28, size 1170: read
//     mvhd  offset 36, size 108: refused, error -2006 (badPublicMovieAtom)
std::string AtomTreeText(const std::vector<engine_control::AtomLine>& lines,
                         const engine_control::Refusal& refusal);

}  // namespace studio
