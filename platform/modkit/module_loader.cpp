#include "platform/modkit/module_loader.h"

#include "platform/machine/program_module.h"

namespace modkit {

LoadedModule LoadModule(std::span<const uint8_t> bytes) {
    LoadedModule loaded;
    if (bytes.empty()) return loaded;
    std::string error;
    auto load = reinterpret_cast<decltype(&vlm_openmpt_load)>(
        platform::ProgramModuleEntry(kMusicModuleFile, "vlm_openmpt_load", error));
    if (!load) {
        loaded.noLibrary = error;
        return loaded;
    }
    load(bytes.data(), bytes.size(), loaded);
    return loaded;
}

}  // namespace modkit
