// (being written)
#include "platform/host/host.h"

namespace platform {
std::unique_ptr<Host> MakeTtyHost(const MachineOptions&) { return nullptr; }
}  // namespace platform
