// The web build has no shared objects: the library's side (openmpt/openmpt_song.cpp) is linked
// into the program and called directly, so the library is always there.
#include "platform/modkit/module_loader.h"

namespace modkit {

LoadedModule LoadModule(std::span<const uint8_t> bytes) {
    LoadedModule loaded;
    if (bytes.empty()) return loaded;
    vlm_openmpt_load(bytes.data(), bytes.size(), loaded);
    return loaded;
}

}  // namespace modkit
