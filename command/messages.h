// What the interpreter says when a command cannot be carried out, and the exit code it ends with.
#pragma once
#include <string>

#include "platform/machine/fatal.h"

namespace command {

// Exit codes: the command ran; it ran and found nothing; the command line was not understood;
// DOS refused something on the way (the output file, the directory).
constexpr int kDone = 0;
constexpr int kNothingFound = 1;
constexpr int kBadCommandLine = 2;
constexpr int kDosError = 3;

struct Failure {
    std::string message;  // as DOS words it, without the line end
    int exitCode = kBadCommandLine;
};

// The DOS wording of an error number, as a failure of the run.
Failure DosFailure(platform::IoError error);

// Writes the message to standard error (DOS handle 2) and answers the exit code.
int Complain(const Failure& failure);

}  // namespace command
