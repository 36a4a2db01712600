// The host's side of running a program: processes natively (exec_native.cpp), programs inside the
// module on the web (exec_web.cpp); CMake builds one of the two. dos.cpp lends them its names.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine/fatal.h"

namespace platform {
class Machine;
}

namespace dos::exec_host {

// What COMSPEC names for this machine: the pack's own command interpreter, where there is one.
std::optional<std::string> OwnCommandInterpreter(const platform::Machine& machine);

// A DOS name as the host path it stands for, from the DOS current directory.
platform::IoError Resolve(std::string_view name, bool mustExist, std::string& host);
// A host errno for `path` as DOS says it.
platform::IoError ErrorFor(const std::string& path, int error);

}  // namespace dos::exec_host
