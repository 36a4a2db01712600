#include "command/command.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return platform::RunProgramOn(command::InterpreterMachine(),
                                  [&] { return command::CommandMain(arguments); });
}
