#include "platform/machine/machine.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <source_location>
#include <stdexcept>

#include "platform/host/end_signals.h"
#include "platform/machine/real_sleep.h"

namespace platform {

constinit thread_local Machine* detail::currentMachine = nullptr;

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

constexpr int64_t kMicrosADay = 86'400'000'000LL;

// The host's local time of day in microseconds after midnight, the fraction of the second too.
int64_t HostTimeOfDay() {
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    const std::time_t now = wall.tv_sec;
    std::tm local{};
    localtime_r(&now, &local);
    return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1'000'000LL +
           wall.tv_nsec / 1000;
}

int64_t StartTimeOfDay(const MachineOptions& options) {
    if (options.timeOfDay) return (*options.timeOfDay % kMicrosADay + kMicrosADay) % kMicrosADay;
    return options.clock == ClockKind::Real ? HostTimeOfDay() : 0;
}

// `takes`: the values the variable takes, as the message lists them.
[[noreturn]] void BadSetting(const char* name, const std::string& value, const char* takes) {
    throw std::invalid_argument(std::string(name) + "=" + value + ": unknown value; it takes " +
                                takes);
}

// A key script too long for the environment (which holds 128 KB a variable) comes from a file.
std::string KeysOf(const std::string& written, const std::string& file) {
    if (file.empty()) return written;
    if (!written.empty())
        throw std::invalid_argument("VLM_KEYS and VLM_KEYS_FILE: give the key script one way");
    FILE* in = std::fopen(file.c_str(), "rb");
    if (!in)
        throw std::invalid_argument("VLM_KEYS_FILE=" + file + ": " + std::strerror(errno));
    std::string script;
    char chunk[65536];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) script.append(chunk, got);
    const bool failed = std::ferror(in);
    std::fclose(in);
    if (failed) throw std::invalid_argument("VLM_KEYS_FILE=" + file + ": cannot be read");
    return script;
}

}  // namespace

MachineOptions OptionsFromEnvironment(std::string_view programName) {
    MachineOptions options;
    options.programName = programName;
    options.stdoutRedirected = !isatty(STDOUT_FILENO);
    options.stdinRedirected = !isatty(STDIN_FILENO);

    const std::string display = Env("VLM_DISPLAY");
    options.displayChosen = !display.empty();
    if (display == "sdl") options.display = DisplayKind::Sdl;
    else if (display == "tty") options.display = DisplayKind::Tty;
    else if (display == "none") options.display = DisplayKind::None;
    else if (!display.empty()) BadSetting("VLM_DISPLAY", display, "sdl, tty or none");
    else if (!Env("DISPLAY").empty() || !Env("WAYLAND_DISPLAY").empty())
        options.display = DisplayKind::Sdl;
    else if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
        options.display = DisplayKind::Tty;
    else
        options.display = DisplayKind::None;
    // The terminal front end draws the screen itself: standard output is the console then.
    if (options.display == DisplayKind::Tty) options.stdoutRedirected = false,
                                             options.stdinRedirected = false;

    const std::string clock = Env("VLM_CLOCK");
    if (clock == "real") options.clock = ClockKind::Real;
    else if (clock == "virtual") options.clock = ClockKind::Virtual;
    else if (!clock.empty()) BadSetting("VLM_CLOCK", clock, "real or virtual");
    else options.clock = options.display == DisplayKind::None ? ClockKind::Virtual : ClockKind::Real;

    options.keys = KeysOf(Env("VLM_KEYS"), Env("VLM_KEYS_FILE"));

    const std::string audio = Env("VLM_AUDIO");
    options.audioChosen = !audio.empty();
    if (audio == "sdl") options.audio = AudioKind::Sdl;
    else if (audio == "none") options.audio = AudioKind::None;
    else if (audio.rfind("wav:", 0) == 0 && audio.size() > 4) {
        options.audio = AudioKind::Wav;
        options.wavFile = audio.substr(4);
    } else if (!audio.empty()) BadSetting("VLM_AUDIO", audio, "sdl, wav:FILE or none");
    else options.audio = options.display == DisplayKind::None ? AudioKind::None : AudioKind::Sdl;

    const std::string sound = Env("VLM_SOUND");
    if (sound == "sb") options.sound = SoundHardware::SoundBlaster;
    else if (sound == "speaker") options.sound = SoundHardware::Speaker;
    else if (sound == "none") options.sound = SoundHardware::None;
    else if (!sound.empty()) BadSetting("VLM_SOUND", sound, "sb, speaker or none");
    else options.sound = options.audio == AudioKind::None ? SoundHardware::None
                                                          : SoundHardware::SoundBlaster;

    options.finalSnap = Env("VLM_FINAL_SNAP");
    options.finalDump = Env("VLM_FINAL_DUMP");
    options.figuresFile = Env("VLM_FIGURES");
    return options;
}

Machine::Machine(const MachineOptions& machineOptions, const Fittings& machineFittings)
    : options(machineOptions),
      fittings(machineFittings),
      clock(options.clock),
      video(*this),
      keyboard(*this),
      opl(*this, options.sound == SoundHardware::SoundBlaster),
      speaker(*this),
      console(*this),
      ansi(*this),
      dos(*this),
      audio(*this),
      startTimeOfDay(StartTimeOfDay(options)) {
    for (uint16_t port : {0x3C6, 0x3C7, 0x3C8, 0x3C9}) portMap.Register(port, &dac);
    for (uint16_t port : {0x3C0, 0x3C1, 0x3DA, 0x3BA}) portMap.Register(port, &video);
    portMap.Register(0x60, &keyboard);
    for (uint16_t port : {0x388, 0x389}) portMap.Register(port, &opl);
    if (options.sound == SoundHardware::SoundBlaster) soundBlaster.Attach(portMap);
    dos.stdoutRedirected = options.stdoutRedirected;
    dos.stdinRedirected = options.stdinRedirected;

    host = options.display == DisplayKind::None || !fittings.makeHost ? MakeHeadlessHost()
                                                                      : fittings.makeHost(options);
    // Nobody types on a headless machine: an empty script then ends a run that waits for keys.
    if (!options.keys.empty() || !host->Interactive()) keyFeed = MakeKeyScript(options.keys);

    // The machine comes up as the BIOS leaves it: 80x25 colour text, cleared, cursor home.
    MachineScope scope(*this);
    bios::SetMode(vmode::kText80x25);
}

Machine::~Machine() = default;

void Machine::Pump() {
    if (music) music->Pump();
    if (host) host->Pump(*this);
    if (keyFeed) keyFeed->OnPump(*this);
    // Last, so that a tone the front end started (a key lost to a full buffer beeps) reaches the
    // sound now, not after the sleep that may follow.
    audio.Pump();
}

void Machine::PumpOnEndSignal() {
    if (end_signals::Requested()) Pump();
}

namespace {
// The last stretch of a wait is slept on the clock, to the microsecond, and so is all of a wait
// this short; a module still loading gets a look this often.
constexpr int64_t kSlice = 10'000;
}  // namespace

int64_t Machine::Patience(int64_t longest) const {
    int64_t patience = std::max<int64_t>(0, longest);
    if (music && music->NeedsTurns()) patience = std::min(patience, kSlice);
    // One due already fires at the pump before the wait (or, inside the script's own look, after
    // it): waking sooner would not help it.
    const int64_t next = keyFeed ? keyFeed->NextTimedEvent() : KeyFeed::kNoTimedEvent;
    if (const int64_t now = clock.Now(); next != KeyFeed::kNoTimedEvent && next > now)
        patience = std::min(patience, next - now);
    return patience;
}

void Machine::WaitUntil(int64_t when) {
    Wait(when, false);
}

void Machine::WaitUntilOrBreak(int64_t when) {
    Wait(when, true);
}

void Machine::Wait(int64_t when, bool breakEnds) {
    if (when > clock.Now()) ++activity.waits;
    if (clock.IsVirtual()) {
        clock.SleepUntil(when);
        Pump();
        return;
    }
    // The front end sleeps through a long wait and wakes for what it has to do (input, a frame to
    // show): an idle program costs next to nothing, however long it waits.
    for (;;) {
        Pump();
        const int64_t now = clock.Now();
        if (now >= when || (breakEnds && keyboard.BreakPending())) return;
        const int64_t left = Patience(when - now);
        if (left > kSlice) {
            host->Sleep(*this, left - kSlice);
        } else {
            clock.SleepUntil(now + left);
            // Its time has come: the program goes on at once, and what the front end has to do
            // (a present can take a millisecond) it does at the program's next wait or look, not
            // on the program's time, so that a run of short delays keeps its pace.
            if (left == when - now) return;
        }
    }
}

void Host::Sleep(Machine&, int64_t maxMicros) {
    // A front end that cannot tell when it has something to do gets a look every slice.
    SleepRealFor(std::chrono::microseconds(std::clamp<int64_t>(maxMicros, 0, kSlice)));
}

void Machine::Finish() {
    if (finished_) return;
    finished_ = true;
    MachineScope scope(*this);
    if (keyFeed) keyFeed->OnProgramEnd(*this);
    std::string error;
    if (!options.finalSnap.empty() && !TakeSnap(options.finalSnap, &error))
        ReportUnwritten("final snap", error);
    if (!options.finalDump.empty() && !TakeDump(options.finalDump, &error))
        ReportUnwritten("final dump", error);
    // Whatever way the run ended, no music plays over its last screen.
    if (music) music->Silence();
    audio.Finish();
    if (host) host->ProgramEnded(*this);
}

bool Machine::TakeSnap(const std::string& path, std::string* error) const {
    if (fittings.writeSnap) return fittings.writeSnap(*this, path, error);
    if (error) *error = path + ": this program writes no pictures";
    return false;
}

bool Machine::TakeDump(const std::string& path, std::string* error) const {
    if (fittings.writeDump) return fittings.writeDump(*this, path, error);
    if (error) *error = path + ": this program writes no screens";
    return false;
}

void Machine::ReportUnwritten(std::string_view what, const std::string& error) {
    unwritten_ = true;
    std::fprintf(stderr, "%s: %.*s %s\n", options.programName.c_str(),
                 static_cast<int>(what.size()), what.data(), error.c_str());
}

void detail::NoCurrentMachine() { throw std::logic_error("no machine is current on this thread"); }

bool HasCurrent() { return detail::currentMachine != nullptr; }

MachineScope::MachineScope(Machine& machine) : previous_(detail::currentMachine) {
    detail::currentMachine = &machine;
}
MachineScope::~MachineScope() { detail::currentMachine = previous_; }

namespace {

// A signal ignored for as long as this lives; the disposition it found comes back.
class SignalIgnored {
public:
    explicit SignalIgnored(int sig) : sig_(sig) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(sig_, &ignore, &previous_);
    }
    ~SignalIgnored() { sigaction(sig_, &previous_, nullptr); }
    SignalIgnored(const SignalIgnored&) = delete;
    SignalIgnored& operator=(const SignalIgnored&) = delete;

private:
    int sig_;
    struct sigaction previous_ {};
};

int RunOnMachine(const MachineOptions& options, const Fittings& fittings,
                 const std::function<int()>& main) {
    const std::string& name = options.programName;
    std::unique_ptr<Machine> machine;
    try {
        machine = std::make_unique<Machine>(options, fittings);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
        return 2;
    }
    MachineScope scope(*machine);
    int code = 0;
    try {
        machine->console.Initialise();
        code = main();
    } catch (const FatalError& e) {
        code = e.code();
        // A user break has already written its "^C"; everything else gets the run-time report.
        if (code != static_cast<int>(IoError::UserBreak)) {
            try {
                machine->keyboard.ClearBreak();
                dos::WriteStdoutLine(RuntimeErrorText(code, e.place()));
            } catch (const std::exception&) {
            }
        }
    } catch (const ScriptExhausted& e) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
        code = 124;
    } catch (const std::bad_alloc&) {
        // Memory the host would not give is the program's heap overflowing.
        code = static_cast<int>(IoError::HeapOverflow);
        const ErrorPlace place = ErrorPlace::From(std::source_location::current());
        try {
            dos::WriteStdoutLine(RuntimeErrorText(code, place));
        } catch (const std::exception&) {
        }
    } catch (const std::exception& e) {
        // A fault of our own: the run still ends properly, with its last screen written.
        std::fprintf(stderr, "%s: internal error: %s\n", name.c_str(), e.what());
        code = 1;
    }
    machine->dos.exitCode = code;
    machine->Finish();
    // A run that did its work but not all that the settings asked for did not succeed: a batch
    // job that renders to a file must be able to tell that it got nothing.
    if (code == 0 && machine->SomethingUnwritten()) code = 2;
    return code;
}

}  // namespace

int RunProgramOn(const MachineOptions& options, const Fittings& fittings,
                 const std::function<int()>& main) {
    int code = 0, endingSignal = 0;
    {
        // A file-size limit (ulimit -f) is a full disk: the write fails with EFBIG and
        // the program's own error path runs, instead of the signal ending the process with a
        // file cut short behind it.
        const SignalIgnored fileSizeLimit(SIGXFSZ);
        const EndSignals endSignals;
        code = RunOnMachine(options, fittings, main);
        endingSignal = endSignals.requested();
    }
    if (endingSignal) {
        // The program has ended and the machine is put away: the end the signal asked for,
        // so whoever sent it sees the process end by it.
        std::signal(endingSignal, SIG_DFL);
        std::raise(endingSignal);
    }
    return code;
}

}  // namespace platform

namespace timer {

void Delay(uint32_t ms) {
    platform::Machine& pc = platform::Current();
    pc.WaitMicros(static_cast<int64_t>(ms) * 1000);
}

void DelayUntil(int64_t when) {
    platform::Current().WaitUntil(when);
}

int64_t NowMicros() {
    platform::Machine& pc = platform::Current();
    ++pc.activity.clockReads;
    return pc.clock.Now();
}

namespace {

constexpr int64_t kTicksPerDay = 1573040;  // 18.2065 a second
constexpr int64_t kMicrosPerDay = 86'400'000'000LL;

// The time of day the BIOS count follows: counted on in program time from the time of day the
// machine started at, back to 0 at midnight.
int64_t MicrosOfDay(const platform::Machine& pc) {
    return (pc.startTimeOfDay + pc.clock.Now()) % kMicrosPerDay;
}

}  // namespace

uint32_t TicksSinceMidnight() {
    platform::Machine& pc = platform::Current();
    ++pc.activity.tickReads;
    return static_cast<uint32_t>((MicrosOfDay(pc) * kTicksPerDay / kMicrosPerDay) % kTicksPerDay);
}

int64_t MicrosToNextTick() {
    const int64_t micros = MicrosOfDay(platform::Current());
    const int64_t tick = micros * kTicksPerDay / kMicrosPerDay;
    // The first moment of the next tick: the least m with m * ticks / micros >= tick + 1.
    const int64_t next = ((tick + 1) * kMicrosPerDay + kTicksPerDay - 1) / kTicksPerDay;
    return std::max<int64_t>(1, next - micros);
}

}  // namespace timer
