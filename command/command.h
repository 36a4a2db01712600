// The pack's command interpreter, the program COMSPEC names: it carries out the one command of
// its /C switch (DIR, with its output redirected if asked) and returns.
#pragma once
#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace command {

// The machine the interpreter runs on, whatever the VLM_ settings say: headless, nobody typing,
// no sound, no pictures at the end, and the host's standard handles as its own.
platform::MachineOptions InterpreterMachine();

// The whole run for the arguments the interpreter was started with; the exit code.
int CommandMain(const std::vector<std::string>& arguments);

// The whole run inside another program's module, on a bare machine of its own (Exec on the web).
int RunInModule(const platform::ProgramStart& start);

}  // namespace command
