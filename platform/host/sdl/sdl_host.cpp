// (being written)
#include "platform/host/host.h"

namespace platform {
std::unique_ptr<Host> MakeSdlHost(const MachineOptions&) { return nullptr; }
}  // namespace platform
