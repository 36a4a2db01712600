// Exec where no process can be started (a page): the programs the machine was fitted with run
// inside the module, anything else is not a program it can run.
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dosfs.h"
#include "platform/dos/exec_host.h"
#include "platform/machine/machine.h"

namespace dos::exec_host {

// There is no file of the interpreter beside the program: COMSPEC names it where DOS kept its
// own, and Exec knows it by that name.
std::optional<std::string> OwnCommandInterpreter(const platform::Machine& machine) {
    if (!platform::InModuleProgramNamed(machine.fittings.programs, "COMMAND")) return std::nullopt;
    return "C:\\COMMAND.COM";
}

}  // namespace dos::exec_host

namespace dos {

IoError Exec(std::string_view program, const std::vector<std::string>& arguments, int& exitCode) {
    exitCode = 0;
    const platform::Machine& machine = platform::Current();
    if (const auto* own = platform::InModuleProgramNamed(machine.fittings.programs, program))
        return ExecInModule(*own, arguments, exitCode);
    std::string host;
    if (IoError error = exec_host::Resolve(program, true, host); error != IoError::None)
        return error;
    struct stat info;
    if (stat(host.c_str(), &info) != 0) return exec_host::ErrorFor(host, errno);
    if (!S_ISREG(info.st_mode)) return IoError::AccessDenied;
    return dosfs::kInvalidFormat;
}

}  // namespace dos
