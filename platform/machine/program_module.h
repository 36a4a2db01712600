// Modules of the program's own: shared objects beside the program (the window's vlm-sdl.so, the
// music library's vlm-openmpt.so) that a run loads only when it first uses what they hold, so that
// a run that does not never maps them nor the libraries under them.
#pragma once
#include <string>

namespace platform {

// Where `file` is looked for: the folder of the running program ("" when that is not known).
std::string ProgramModulePath(const char* file);

// The address of the entry `name` of the module `file`, the module loaded first (it then stays
// for the rest of the process). Null when the module or the entry is not there, with `error`
// saying why.
void* ProgramModuleEntry(const char* file, const char* name, std::string& error);

}  // namespace platform
