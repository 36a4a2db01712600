// Picks the front end the options ask for.
#include "platform/host/host.h"

#include "platform/machine.h"

namespace platform {

std::unique_ptr<Host> MakeHost(const MachineOptions&) { return MakeHeadlessHost(); }

}  // namespace platform
