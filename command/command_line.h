// The interpreter's command tail and the one command it carries out, split as DOS splits them:
// the interpreter's own switches, then the command word, its parameters and switches, and the
// redirection of its standard output. Nothing here is ever handed to a host shell.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/messages.h"

namespace command {

// The arguments the interpreter was started with, joined by blanks into a DOS command tail.
std::string CommandTail(const std::vector<std::string>& arguments);

// The command string that follows /C ("/CDIR" as well as "/C DIR"). Without /C, or with an
// interpreter switch before it that is not known, a failure.
std::optional<Failure> CommandOfTail(std::string_view tail, std::string& command);

struct Redirection {
    std::string file;  // as typed: a DOS name, or the NUL or CON device
    bool append = false;
};

struct CommandLine {
    std::string name;                // the command word in upper case; empty on an empty line
    std::vector<std::string> words;  // parameters and switches in their order: "*.ANS", "/B"
    std::optional<Redirection> output;
};

// Splits one command. Blanks, tabs, commas, semicolons and equals signs separate words; a switch
// sign starts a new word ("*.ANS/B" is two). A pipe or input redirection is not carried out.
std::optional<Failure> ParseCommandLine(std::string_view command, CommandLine& line);

}  // namespace command
