// The movie class extension: one static definition and its method table, in registration order.
#pragma once

#include <cstddef>

#include "host/host_api.h"

namespace zyx {

constexpr std::size_t kMovieMethodCount = 66;

// The static definition handed to the host. Registration writes its level into word 0 (and at
// level 9 rewrites it into the older layout); it never moves or goes away.
REALclassDefinition* MovieExtensionDefinition();

}  // namespace zyx
