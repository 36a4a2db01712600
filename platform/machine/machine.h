// The emulated PC: one Machine holds every device. Program code reaches the machine current for
// its thread through the free functions of each module (bios::, ports::, dos::, console::, ...);
// a MachineScope makes a machine current.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bgi/graphics.h"
#include "platform/dos/ansi.h"
#include "platform/hardware/audio.h"
#include "platform/machine/clock.h"
#include "platform/dos/console.h"
#include "platform/hardware/dac.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/heap.h"
#include "platform/host/host.h"
#include "platform/machine/key_feed.h"
#include "platform/hardware/keyboard.h"
#include "platform/hardware/opl.h"
#include "platform/hardware/ports.h"
#include "platform/hardware/sound_blaster.h"
#include "platform/hardware/speaker.h"
#include "platform/hardware/video.h"
#include "platform/machine/in_module_program.h"
#include "platform/machine/music.h"

namespace platform {

enum class DisplayKind { Sdl, Tty, None };
enum class AudioKind { Sdl, Wav, None };
enum class SoundHardware { SoundBlaster, Speaker, None };

// The machine's settings; OptionsFromEnvironment reads them from the VLM_ variables.
struct MachineOptions {
    std::string programName;  // the window's title
    DisplayKind display = DisplayKind::None;
    bool displayChosen = false;  // VLM_DISPLAY named it (not the default)
    ClockKind clock = ClockKind::Virtual;
    std::string keys;  // key script
    AudioKind audio = AudioKind::None;
    bool audioChosen = false;  // VLM_AUDIO named it
    std::string wavFile;
    SoundHardware sound = SoundHardware::None;
    std::string finalSnap, finalDump;  // written when the program ends, however it ends
    std::string figuresFile;  // headless: where the key script's marks append the process's figures
    bool stdoutRedirected = false;     // the host's standard output is a file or a pipe
    bool stdinRedirected = false;
    // The time of day the machine starts at, in microseconds after midnight. Unset: the host's
    // local time on the real clock, midnight on the virtual clock (so runs repeat).
    std::optional<int64_t> timeOfDay;
    // A program that Exec runs inside the module: what its parent hands it in place of the
    // process's environment, folder and handles.
    const ProgramStart* start = nullptr;
};

// Headless, virtual clock, no sound, nobody typing: what tests build.
struct HeadlessOptions : MachineOptions {
    HeadlessOptions() {}
};

// Reads VLM_DISPLAY, VLM_CLOCK, VLM_KEYS, VLM_AUDIO, VLM_SOUND, VLM_FINAL_SNAP, VLM_FINAL_DUMP,
// VLM_FIGURES and whether the host's standard handles are terminals. Throws std::invalid_argument
// with a message naming the variable and the values it takes when a value is not understood.
MachineOptions OptionsFromEnvironment(std::string_view programName);

// What the program did that the devices do not count themselves: a key poll compares these with
// what they were at its last look, to tell a loop that only polls from one that does something
// between its looks (see Keyboard::WaitForKey).
struct Activity {
    uint64_t waits = 0;       // delays and retrace waits (WaitUntil), blocking key reads
    uint64_t clockReads = 0;  // timer::NowMicros
    uint64_t tickReads = 0;   // timer::TicksSinceMidnight
};

// What the layers above the machine's core fit into it. A machine built from its options alone has
// all of them; the command interpreter, which shows nothing and reads no settings, runs on the
// bare core and links none of what they bring along (the front ends, libpng).
struct Fittings {
    // The front end the options ask for; without it the machine is headless.
    std::unique_ptr<Host> (*makeHost)(const MachineOptions&) = nullptr;
    // The SDL sound device; without it the machine is silent.
    std::unique_ptr<AudioOutput> (*openAudio)(const MachineOptions&, AudioMixer&,
                                              const Clock&) = nullptr;
    // Snaps and dumps (snapshot.h); without them none can be written.
    bool (*writeSnap)(const Machine&, const std::string&, std::string*) = nullptr;
    bool (*writeDump)(const Machine&, const std::string&, std::string*) = nullptr;
    // The programs Exec runs inside the module where no process can be started (the web); the
    // native Exec starts processes and does not look at them.
    InModulePrograms programs;
};

class Machine {
public:
    // The whole PC: every fitting there is.
    explicit Machine(const MachineOptions& options);
    Machine(const MachineOptions& options, const Fittings& fittings);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const MachineOptions options;
    const Fittings fittings;
    Clock clock;
    PortMap portMap;
    Dac dac;
    Video video;
    Keyboard keyboard;
    Opl opl;
    SoundBlaster soundBlaster;  // at 220h, when the machine has one
    Speaker speaker;
    Heap heap;
    bgi::GraphicsState graphics;  // the graphics driver's state (after the heap it takes from)
    DosMemory dosMemory;  // conventional memory that programs take from DOS itself
    Console console;
    AnsiDriver ansi;
    Dos dos;
    AudioSink audio;    // the speaker and the music, to the sound device or a WAV file
    std::unique_ptr<Music> music;  // the module player once used; after the sink it plays into
    std::unique_ptr<Host> host;
    std::unique_ptr<KeyFeed> keyFeed;  // the key script, when there is one
    // The time of day at program time 0, in microseconds after midnight: the BIOS counts its
    // ticks on from there, as from the clock it read at boot.
    const int64_t startTimeOfDay;
    Activity activity;

    // Waits until program time `when` while the front end goes on presenting and reading input.
    void WaitUntil(int64_t when);
    void WaitMicros(int64_t micros) { WaitUntil(clock.Now() + micros); }
    // The same, ended on the real clock as soon as a break is pressed (a signal presses one):
    // for a wait the program is to notice a break in at once.
    void WaitUntilOrBreak(int64_t when);
    // Lets the front end present and read input now.
    void Pump();
    // Work that never waits (a read) lets the front end have its turn once a signal has asked the
    // run to end, so that the program is ended from there as it would be from a wait.
    void PumpOnEndSignal();
    // Real clock: how long the front end may keep the program thread before the machine's own
    // parts need a pump (a module still loading, the key script's timed port events); at most
    // `longest`, never less than 0.
    int64_t Patience(int64_t longest) const;

    // A snap or dump of the display now, through the fittings: false with `error` saying why.
    bool TakeSnap(const std::string& path, std::string* error) const;
    bool TakeDump(const std::string& path, std::string* error) const;

    // At the end of a run: pending snaps and dumps, the final snap and dump, the front end's
    // farewell. Runs once.
    void Finish();

    // A snap or dump that the settings or the key script asked for could not be written: says so
    // on standard error ("appgen: final snap x.png: No such file or directory", `error` as
    // WriteSnap gives it) and marks the run, which then does not end with 0 (RunProgram gives 2).
    void ReportUnwritten(std::string_view what, const std::string& error);
    bool SomethingUnwritten() const { return unwritten_; }

private:
    void Wait(int64_t when, bool breakEnds);

    bool finished_ = false;
    bool unwritten_ = false;
};

namespace detail {
extern constinit thread_local Machine* currentMachine;  // MachineScope sets it
[[noreturn]] void NoCurrentMachine();
}  // namespace detail

// The machine current for this thread. Inline: every device call of the programs goes through it.
inline Machine& Current() {
    if (!detail::currentMachine) detail::NoCurrentMachine();
    return *detail::currentMachine;
}
bool HasCurrent();

class MachineScope {
public:
    explicit MachineScope(Machine& machine);
    ~MachineScope();
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;

private:
    Machine* previous_;
};

// A program's whole run: builds the machine from the environment, makes it current, runs the
// program's main routine and ends the way DOS would. A FatalError that the program does not catch
// gets the run-time report; a used-up key script gives 124 with a message on standard error. A run
// that would end with 0 ends with 2 when a snap or dump it was asked for could not be written.
int RunProgram(std::string_view programName, int (*main)());
// The same with programs that Exec runs inside the module (Fittings::programs).
int RunProgram(std::string_view programName, int (*main)(), InModulePrograms programs);
// The same on a machine built from the options given, whatever the environment says (a program
// that must stay headless, such as the command interpreter that another program runs).
int RunProgramOn(const MachineOptions& options, const std::function<int()>& main);
// The same on a machine with only the fittings given.
int RunProgramOn(const MachineOptions& options, const Fittings& fittings,
                 const std::function<int()>& main);

}  // namespace platform

// Delays and time of day, as the run-time support gives them.
namespace timer {
void Delay(uint32_t ms);
int64_t NowMicros();
// Waits until program time `when` (as NowMicros gives it); at once when that has passed. A loop
// paced to deadlines keeps its rate however long its own work and the waits' wake-ups take.
void DelayUntil(int64_t when);
uint32_t TicksSinceMidnight();  // BIOS ticks, 18.2 a second
int64_t MicrosToNextTick();     // how long the tick count stays as it is now (at least 1)
}  // namespace timer
