// The window and the SDL sound device live in a module of their own, vlm-sdl.so beside the
// program, loaded the first time a run asks for either of them. A run that shows nothing or only
// the terminal, and the command interpreter, never bring in SDL and the libraries under it.
//
// The module takes everything else (the machine, the render, the key queue, ...) from the program
// that loads it, which exports its symbols for that: one copy of each, the machine made current
// by the program's scope included.
#pragma once
#include <string>

namespace platform {
class AudioMixer;
class AudioOutput;
class Clock;
class Host;
struct MachineOptions;
}  // namespace platform

// The module's entries, one for each thing it makes. The caller owns what they return; null when
// there is no display or no audio device.
extern "C" {
platform::Host* vlm_sdl_make_host(const platform::MachineOptions& options);
platform::AudioOutput* vlm_sdl_open_audio(platform::AudioMixer& mixer,
                                          const platform::Clock& clock);
}

namespace platform {

inline constexpr char kSdlModuleFile[] = "vlm-sdl.so";

// The address of one of the entries above, the module loaded first from the program's folder
// (platform/machine/program_module.h). Null when the module or the entry is not there, with
// `error` saying why.
void* SdlModuleEntry(const char* name, std::string& error);

}  // namespace platform
