// What the emulated PC needs from whatever shows it: a window, the terminal, or nothing.
// The machine calls these from its waits; a front end never calls into programs.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class Machine;
struct MachineOptions;

class Host {
public:
    virtual ~Host() = default;

    // Called whenever the program waits (a delay, a retrace wait, a key look) and after mode
    // sets: present the frame if anything changed since the last one, and turn pending input
    // into keyboard events. Cheap when nothing changed.
    virtual void Pump(Machine& machine) = 0;

    // A person can type here; when false, only the key script types.
    virtual bool Interactive() const = 0;

    // Real clock, blocking key read with nothing to read: wait for input for at most
    // `maxMicros` of wall time (keep presenting meanwhile).
    virtual void WaitForInput(Machine& machine, int64_t maxMicros) = 0;

    // Real clock, the program waits for time to pass (a delay, the key script's pause): sleep
    // for at most `maxMicros` of wall time, keeping on presenting and reading input, and come
    // back sooner only when there was something to do (the machine pumps and asks again). Keys
    // that come do not end it. By default a short slice (machine.cpp).
    virtual void Sleep(Machine& machine, int64_t maxMicros);

    // A child process is about to take the console, and has given it back.
    virtual void Suspend() {}
    virtual void Resume() {}

    // The program has ended: leave its last screen where the user can read it.
    virtual void ProgramEnded(Machine&) {}

    // The key script has reached its `mark:LABEL` (headless: the process's figures into the file
    // VLM_FIGURES names).
    virtual void Mark(Machine&, std::string_view /*label*/) {}
};

// Nothing to show, nobody to type: tests and batch runs. A signal that asks a run to end
// (end_signals.h) presses the break all the same.
std::unique_ptr<Host> MakeHeadlessHost();

// The window and the terminal; nullptr when there is no display or no terminal to use.
std::unique_ptr<Host> MakeSdlHost(const MachineOptions& options);
std::unique_ptr<Host> MakeTtyHost(const MachineOptions& options);

// The front end chosen by the options (falls back to the terminal or to headless when the
// display or the terminal is not there).
std::unique_ptr<Host> MakeHost(const MachineOptions& options);

}  // namespace platform
