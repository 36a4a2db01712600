#include "platform/snapshot.h"

#include "platform/machine.h"

namespace platform {
bool WriteSnap(const Machine&, const std::string&, std::string*) { return true; }
std::string DumpText(const Machine&) { return {}; }
bool WriteDump(const Machine&, const std::string&, std::string*) { return true; }
}  // namespace platform
