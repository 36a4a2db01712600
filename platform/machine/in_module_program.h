// A program that Exec runs inside this module, on a machine of its own, instead of as a process
// of its own: how the web, where a page starts no process, runs the command interpreter.
#pragma once
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What such a program gets from its parent in place of what a process starts with.
struct ProgramStart {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;  // the DOS environment, names upper case
    std::string directory;  // the host folder it starts in
    // Where its standard output and error go, as the pipe of a process carries them; null: the
    // host's own handles, which it then shares with its parent.
    std::string* output = nullptr;
};

struct InModuleProgram {
    // The name COMSPEC or a program path ends in, upper case, without its extension.
    std::string_view name;
    // The whole run, as the program's main is for its process: the exit code.
    int (*run)(const ProgramStart& start);
};

using InModulePrograms = std::span<const InModuleProgram>;

// The program of `programs` that a DOS program path names, or null.
const InModuleProgram* InModuleProgramNamed(InModulePrograms programs, std::string_view path);

}  // namespace platform
