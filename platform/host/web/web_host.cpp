// The web build's choice of front end and sound device. So far it runs headless and silent, as
// a batch run does: the page's canvas, keys and Web Audio come in their own files here.
#include <memory>

#include "platform/hardware/audio.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"

namespace platform {

std::unique_ptr<Host> MakeHost(const MachineOptions&) { return MakeHeadlessHost(); }

std::unique_ptr<AudioOutput> OpenSdlAudio(const MachineOptions&, AudioMixer&, const Clock&) {
    return nullptr;  // no sound device: the machine falls back to silence
}

}  // namespace platform
