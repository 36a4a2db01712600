// The viewer where no process can be started (the web): the command interpreter that lists its
// folders runs inside the module.
#include "command/command.h"
#include "platform/machine/machine.h"
#include "viewer/shell/startup.h"

namespace {

constexpr platform::InModuleProgram kInModulePrograms[] = {{"COMMAND", command::RunInModule}};

}  // namespace

int main() {
    return platform::RunProgram("viewer", ViewerMain, kInModulePrograms);
}
