#include "platform/modkit/modkit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <system_error>
#include <vector>

#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/hardware/video.h"
#include "platform/machine/machine.h"
#include "platform/modkit/module_check.h"
#include "platform/modkit/module_loader.h"

namespace modkit {

namespace {

constexpr uint16_t kProbeFrom = 0x210, kProbeTo = 0x260;
constexpr int kResetPolls = 100;

const char* const kDeviceNames[16] = {
    "PC Speaker",
    "D/A converter on LPT1",
    "D/A converter on LPT2",
    "D/A converter on LPT3",
    "D/A on 1&2   (Stereo)",
    "D/A on 1&2     (Mono)",
    "Reserved",
    "Sound Blaster   (2?0)",
    "Mono D/A User Defined",
    "Stereo D/A User Def",
    "Stereo-on-1 (LPT?)",
    "Disney Snd Src (LPT1)",
    "Disney Snd Src (LPT2)",
    "Disney Snd Src (LPT3)",
    "Quad-on-one    (LPT?)",
    "No sound",
};

const char* Message(Result result) {
    switch (result) {
        case Result::NotAModule:
            return "Not a mod";
        case Result::AlreadyPlaying:
            return "Already playing";
        case Result::OutOfMemory:
            return "Out of memory";
        case Result::Playing:
            break;
    }
    return nullptr;
}

// A DSP answers a reset with AAh at its read-data port.
bool DspAnswers(platform::PortMap& ports, uint16_t base) {
    ports.Out(base + 0x6, 1);
    ports.Out(base + 0x6, 0);
    for (int poll = 0; poll < kResetPolls; ++poll) {
        if (ports.In(base + 0xE) & 0x80) return ports.In(base + 0xA) == 0xAA;
    }
    return false;
}

void SetChannelVolumes(Song& song, const std::array<uint8_t, 4>& volumes, int channels) {
    for (int channel = 0; channel < std::min<int>(channels, 4); ++channel)
        song.SetChannelVolume(channel, volumes[channel] / 255.0);
}

// The library's load of a module, made into a primed player: what the kit's start answers when
// the quick look at the header was not sure, and what the load worker does for one that was.
struct FullLoad {
    std::unique_ptr<Player> player;
    Result result = Result::NotAModule;
    std::string type;
    int channels = 0;
    std::string noLibrary;  // why the music module could not be had
};

FullLoad LoadPlayer(std::span<const uint8_t> bytes, Output output, bool loop, int rate,
                    const std::array<uint8_t, 4>& volumes) {
    FullLoad full;
    LoadedModule loaded = LoadModule(bytes);
    full.noLibrary = std::move(loaded.noLibrary);
    if (!loaded.song) return full;
    SetChannelVolumes(*loaded.song, volumes, loaded.channels);
    full.type = loaded.type;
    full.channels = loaded.channels;
    try {
        full.player = std::make_unique<Player>(std::move(loaded.song), output, loop, rate);
    } catch (const std::bad_alloc&) {
        full.result = Result::OutOfMemory;
        return full;
    }
    if (!full.player->Prime()) {
        full.player.reset();
        return full;
    }
    full.result = Result::Playing;
    return full;
}

}  // namespace

std::string DeviceName(uint16_t device, const Hardware& hardware) {
    std::string name = device < 16 ? kDeviceNames[device] : "";
    if (device == kDeviceSoundBlaster && hardware.soundBlaster)
        name[name.find('?')] = static_cast<char>('0' + ((hardware.soundBlaster >> 4) & 0xF));
    name.resize(21, ' ');
    return name;
}

Kit::Kit(platform::Machine& machine) : machine_(machine) {
    machine_.audio.mixer.Add(&source_);
}

Kit::~Kit() {
    // Once the mixer has let the source go, the audio side's players are ours to destroy.
    machine_.audio.mixer.Remove(&source_);
    delete source_.TakeCurrent();
    MusicSource::Command command;
    while (source_.NextCommand(command)) delete command.player;
    Player* done = nullptr;
    while (source_.TakeBack(done)) delete done;
}

void Kit::ProbeHardware() {
    hardware_ = Hardware{};
    for (int i = 0; i < 3; ++i) {
        const auto offset = static_cast<uint16_t>(0x08 + 2 * i);
        hardware_.printerPorts[i] =
            static_cast<uint16_t>(bios::DataArea(offset) | bios::DataArea(offset + 1) << 8);
    }
    for (uint16_t base = kProbeFrom; base <= kProbeTo; base += 0x10) {
        if (DspAnswers(machine_.portMap, base)) {
            hardware_.soundBlaster = base;
            break;
        }
    }
    hardware_.speaker = machine_.options.sound != platform::SoundHardware::None;
}

Result Kit::Start(std::string_view file, uint16_t device, uint16_t playMode) {
    const Result result = Load(file, device, playMode);
    if (const char* message = Message(result)) console::WriteLn(message);
    Tell({Call::Start, std::string(file), device, playMode, result, machine_.clock.Now()});
    return result;
}

Result Kit::Load(std::string_view file, uint16_t device, uint16_t playMode) {
    ProbeHardware();
    channelVolumes_.fill(255);
    if (playing_) return Result::AlreadyPlaying;

    dos::File handle;
    if (dos::Open(file, dos::OpenMode::Read, handle) != platform::IoError::None)
        return Result::NotAModule;
    uint32_t size = 0;
    if (handle.Size(size) != platform::IoError::None || size == 0) return Result::NotAModule;
    // A file larger than DOS could hold is refused before a byte of it is read.
    if (size > dos::MaxMemoryBlock()) return Result::OutOfMemory;
    dos::MemoryBlock block;
    if (dos::AllocateMemory(size, block) != platform::IoError::None) return Result::OutOfMemory;
    if (dos::BlockRead(handle, block.data(), size) != platform::IoError::None)
        return Result::NotAModule;
    handle.Close();

    const std::span<const uint8_t> bytes{block.data(), block.size()};

    Output output = Output::Nothing;
    if (device == kDeviceSoundBlaster && hardware_.soundBlaster) output = Output::Card;
    if (device == kDeviceSpeaker && hardware_.speaker) output = Output::Speaker;
    // Nothing more is done for a module that nobody will hear than its answer needs.
    const bool audible = output != Output::Nothing && machine_.audio.Renders();
    const bool loop = playMode & kPlayLoop;
    Pending start;
    start.start = true;
    start.when = machine_.clock.Now();
    const ModuleCheck check = CheckModule(bytes);
    if (check.verdict == ModuleCheck::NotAModule) return Result::NotAModule;
    std::string type = check.type;
    int channels = check.channels;
    if (check.verdict == ModuleCheck::Unsure) {
        // The header alone does not tell: the library's load does, before the answer.
        // Without the library the kit cannot tell such a file from any other: not a module it
        // plays.
        FullLoad full = LoadPlayer(bytes, output, loop, machine_.audio.rate(), channelVolumes_);
        if (audible && !full.noLibrary.empty()) TellSilent(full.noLibrary);
        if (full.result != Result::Playing) return full.result;
        type = full.type;
        channels = full.channels;
        start.player = std::move(full.player);
    } else if (audible) {
        Hand(start, bytes, output, loop);
    }

    playing_ = true;
    file_ = file;
    type_ = type;
    channels_ = channels;
    device_ = device;
    playMode_ = playMode;
    memory_ = std::move(block);
    audible_ = audible;
    // Handed over at the next wait, before the sound of it is rendered.
    if (audible_) pending_.push_back(std::move(start));
    return Result::Playing;
}

void Kit::Hand(Pending& start, std::span<const uint8_t> bytes, Output output, bool loop) {
    // The worker's own copy: the DOS block goes at the stop, whenever the load is done.
    // The worker goes before the rest of the kit: it may tell the kit why a load came to nothing.
    auto load = [copy = std::vector<uint8_t>(bytes.begin(), bytes.end()), output, loop,
                 rate = machine_.audio.rate(), volumes = channelVolumes_, this] {
        FullLoad full = LoadPlayer(copy, output, loop, rate, volumes);
        if (!full.noLibrary.empty()) TellSilent(full.noLibrary);
        return std::move(full.player);
    };
    try {
        LoadWorker::Ticket ticket = worker_.Submit(load);
        start.loading = std::move(ticket.player);
        start.givenUp = std::move(ticket.givenUp);
    } catch (const std::system_error&) {
        start.player = load();  // no thread to be had: loaded here, as it once was
    }
}

void Kit::Stop() {
    Halt();
    Tell({Call::Stop, file_, device_, playMode_, Result::Playing, machine_.clock.Now()});
}

void Kit::Silence() {
    Halt();
}

void Kit::Halt() {
    if (!playing_) return;
    playing_ = false;
    const bool audible = audible_;
    audible_ = false;
    memory_ = dos::MemoryBlock{};
    if (!audible) return;  // the audio side never heard of it
    if (!pending_.empty() && pending_.back().start) {
        // It never reached the audio side; a load not begun yet is not done at all.
        if (pending_.back().givenUp) pending_.back().givenUp->store(true);
        pending_.pop_back();
    } else {
        Pending stop;
        stop.when = machine_.clock.Now();
        pending_.push_back(std::move(stop));
    }
    // A stop reaches the audio side at once: the run may be ending, with no wait to come.
    Flush();
}

void Kit::Pump() {
    Flush();
}

void Kit::Flush() {
    Player* done = nullptr;
    while (source_.TakeBack(done)) {
        delete done;
        --handedOver_;
    }
    // The WAV file is written at the waits themselves: it cannot go on without the music.
    const bool waitForLoads = machine_.audio.WritesAsTimePasses();
    while (!pending_.empty()) {
        Pending& next = pending_.front();
        if (next.loading.valid()) {
            if (!waitForLoads &&
                next.loading.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                break;
            next.player = next.loading.get();  // null: the load failed, nothing sounds
        }
        if (next.player && handedOver_ >= MusicSource::kPlayers) break;
        if (!source_.Post({next.player.get(), next.when})) break;
        if (next.player) {
            next.player.release();
            ++handedOver_;
        }
        pending_.pop_front();
    }
}

void Kit::TellSilent(const std::string& why) {
    // One line a run is enough: every later load would say the same.
    if (toldSilent_.exchange(true)) return;
    std::fprintf(stderr, "%s: no music (%s)\n", machine_.options.programName.c_str(), why.c_str());
}

void Kit::Tell(Call call) {
    if (observer) observer(call);
}

Kit& KitOf(platform::Machine& machine) {
    // Only the kit takes the machine's music place.
    if (!machine.music) machine.music = std::make_unique<Kit>(machine);
    return static_cast<Kit&>(*machine.music);
}

uint16_t StartModule(std::string_view file, uint16_t device, uint16_t playMode) {
    return static_cast<uint16_t>(KitOf(platform::Current()).Start(file, device, playMode));
}

void StopModule() {
    KitOf(platform::Current()).Stop();
}

}  // namespace modkit
