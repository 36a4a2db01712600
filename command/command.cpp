#include "command/command.h"

#include "command/command_line.h"
#include "command/dir_command.h"
#include "command/messages.h"
#include "command/output.h"

namespace command {

platform::MachineOptions InterpreterMachine() {
    platform::HeadlessOptions options;
    options.programName = "command";
    // Its output is for the program that started it or for whoever reads the host's standard
    // output, never for a screen that nobody sees.
    options.stdoutRedirected = true;
    options.stdinRedirected = true;
    return options;
}

int CommandMain(const std::vector<std::string>& arguments) {
    std::string text;
    if (auto failure = CommandOfTail(CommandTail(arguments), text)) return Complain(*failure);
    CommandLine line;
    if (auto failure = ParseCommandLine(text, line)) return Complain(*failure);

    // The output is redirected before the command is looked at, as DOS does it: the file is
    // there even when the command then fails.
    Output out;
    if (auto failure = out.Open(line.output)) return Complain(*failure);
    std::optional<Failure> failure;
    if (line.name.empty()) {
        failure = out.Close();
    } else if (line.name == "DIR") {
        DirRequest request;
        failure = ParseDir(line.words, request);
        if (!failure) failure = RunDir(request, out);
    } else {
        failure = Failure{"Bad command or file name"};
    }
    if (auto closed = out.Close(); closed && !failure) failure = closed;
    return failure ? Complain(*failure) : kDone;
}

int RunInModule(const platform::ProgramStart& start) {
    platform::MachineOptions options = InterpreterMachine();
    options.start = &start;
    return platform::RunProgramOn(options, platform::Fittings{},
                                  [&] { return CommandMain(start.arguments); });
}

}  // namespace command
