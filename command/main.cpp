#include "command/command.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // The bare machine: nothing to show, no music, no pictures.
    return platform::RunProgramOn(command::InterpreterMachine(), platform::Fittings{},
                                  [&] { return command::CommandMain(arguments); });
}
