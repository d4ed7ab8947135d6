// Finding the movie engine. On Windows the plugin does not rely on the system's search for
// qtengine.dll, which looks in the application's folder and the system's but not in the plugin's:
// it loads the engine from its own folder before the first QuickTime routine is called, and the
// routines are bound to it on first use (a delay-load import). Elsewhere the loader has already
// found the engine beside the plugin through its run path.
#pragma once

namespace zyx {

// Makes sure the engine is loaded: the process's own qtengine.dll when it already has one (one
// engine per process, shared with the host), else the one beside the plugin. False when there
// is none to be had; the plugin must then call no QuickTime routine.
bool LoadMovieEngine();

}  // namespace zyx
