// The machine with every fitting: the front end its options ask for (the window's module, the
// terminal), the SDL sound device, snaps and dumps. What the programs run on and tests build; it
// lives apart from the core so that the bare machine links none of it.
#include <cstdio>
#include <stdexcept>

#include "platform/display/snapshot.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

Fittings EveryFitting() {
    Fittings fittings;
    fittings.makeHost = MakeHost;
    fittings.openAudio = OpenSdlAudio;
    fittings.writeSnap = WriteSnap;
    fittings.writeDump = WriteDump;
    return fittings;
}

}  // namespace

Machine::Machine(const MachineOptions& options) : Machine(options, EveryFitting()) {}

int RunProgram(std::string_view programName, int (*main)()) {
    return RunProgram(programName, main, {});
}

int RunProgram(std::string_view programName, int (*main)(), InModulePrograms programs) {
    MachineOptions options;
    try {
        options = OptionsFromEnvironment(programName);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "%s: %s\n", std::string(programName).c_str(), e.what());
        return 2;
    }
    Fittings fittings = EveryFitting();
    fittings.programs = programs;
    return RunProgramOn(options, fittings, main);
}

int RunProgramOn(const MachineOptions& options, const std::function<int()>& main) {
    return RunProgramOn(options, EveryFitting(), main);
}

}  // namespace platform
