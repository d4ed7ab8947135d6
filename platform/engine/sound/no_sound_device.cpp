// Builds without a sound device interface: every output is the silent one or a capture.
#include "platform/engine/sound/sound_output.h"

namespace engine {

std::unique_ptr<SoundOutput> OpenSystemSoundOutput(const SoundFormat&, std::string* why) {
    *why = "this build has no sound device interface";
    return nullptr;
}

}  // namespace engine
