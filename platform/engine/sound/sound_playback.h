// The engine's one sound output, chosen on first need: the system's device when a movie with
// sound first plays, or the silent output where there is none (quietly, unless the environment
// variable ZYX_SOUND_DIAGNOSTICS is set, when the reason goes to standard error). Tests and
// zyxhost choose a capture instead (engine_control.h).
#pragma once

namespace engine {

// For MoviesTask and the routines that start a movie: opens the output when a movie with sound
// plays, and brings a capture up to the clock.
void ServiceSound();

}  // namespace engine
