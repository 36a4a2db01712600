// Loads the window's module when a run needs the window or the SDL sound device, and makes them
// through its entries. Without the module a run goes on as on a host with no display or no sound
// device; only a person who named SDL in the settings is told why.
#include "platform/host/sdl_module.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/hardware/audio.h"
#include "platform/host/host.h"
#include "platform/machine/address_sanitizer.h"
#include "platform/machine/machine.h"
#include "platform/machine/program_module.h"

namespace platform {

void* SdlModuleEntry(const char* name, std::string& error) {
    return ProgramModuleEntry(kSdlModuleFile, name, error);
}

std::unique_ptr<Host> MakeSdlHost(const MachineOptions& options) {
    std::string error;
    auto make =
        reinterpret_cast<decltype(&vlm_sdl_make_host)>(SdlModuleEntry("vlm_sdl_make_host", error));
    if (!make) {
        if (options.displayChosen)
            std::fprintf(stderr, "%s: VLM_DISPLAY=sdl: no window (%s)\n",
                         options.programName.c_str(), error.c_str());
        return nullptr;
    }
    return std::unique_ptr<Host>(make(options));
}

std::unique_ptr<AudioOutput> OpenSdlAudio(const MachineOptions& options, AudioMixer& mixer,
                                          const Clock& clock) {
    std::string error;
    auto open = reinterpret_cast<decltype(&vlm_sdl_open_audio)>(
        SdlModuleEntry("vlm_sdl_open_audio", error));
    if (!open) {
        if (options.audioChosen)
            std::fprintf(stderr, "%s: VLM_AUDIO=sdl: no sound (%s)\n", options.programName.c_str(),
                         error.c_str());
        return nullptr;
    }
    return std::unique_ptr<AudioOutput>(open(mixer, clock));
}

}  // namespace platform

#if defined(VLM_ADDRESS_SANITIZER)
// Sanitized builds: the sound libraries under SDL reach D-Bus when a desktop is there, and D-Bus
// keeps its connection data to the end of the process. Not a leak of ours, and it would turn
// every sanitized run's exit status into a failure. (The sanitizer asks the program itself for
// these, so they live here and not in the module.)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif
