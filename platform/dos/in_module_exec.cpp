// Running a program inside the module, on a machine of its own, as a process would run it.
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/machine/in_module_program.h"
#include "platform/machine/machine.h"

namespace platform {

const InModuleProgram* InModuleProgramNamed(InModulePrograms programs, std::string_view path) {
    const size_t slash = path.find_last_of("\\/:");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    for (const InModuleProgram& program : programs) {
        if (program.name.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            const char c = name[i];
            same = (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) == program.name[i];
        }
        if (same) return &program;
    }
    return nullptr;
}

}  // namespace platform

namespace dos {

IoError ExecInModule(const platform::InModuleProgram& program,
                     const std::vector<std::string>& arguments, int& exitCode) {
    platform::Machine& machine = platform::Current();
    platform::ProgramStart start;
    start.arguments = arguments;
    // The machine's own settings are not the child's, as for a process.
    for (const auto& [name, value] : machine.dos.environment)
        if (!name.starts_with("VLM_")) start.environment.emplace(name, value);
    start.directory = machine.dos.hostDirectory;
    // With the screen as the console its output is shown there once it has ended, as a process's
    // pipe is read; redirected, it writes where we would.
    const bool onScreen = !machine.dos.stdoutRedirected;
    std::string shown;
    start.output = onScreen ? &shown : machine.dos.output;
    // Its run makes its own machine current and puts ours back when it ends, however it ends.
    exitCode = program.run(start);
    // Kept to a screenful or so, as of a process.
    constexpr size_t kShownMax = 64 * 1024;
    if (shown.size() > kShownMax) shown.resize(kShownMax);
    return shown.empty() ? IoError::None : WriteStdout(shown);
}

}  // namespace dos
