// Picks the front end the options ask for, falling back as a person would expect: no display
// means the terminal, no terminal means headless.
#include "platform/host/host.h"

#include "platform/machine/machine.h"

namespace platform {

std::unique_ptr<Host> MakeHost(const MachineOptions& options) {
    std::unique_ptr<Host> host;
    if (options.display == DisplayKind::Sdl) host = MakeSdlHost(options);
    if (!host && options.display != DisplayKind::None) host = MakeTtyHost(options);
    if (!host) host = MakeHeadlessHost();
    return host;
}

}  // namespace platform
