#include "platform/modkit/modkit.h"

#include <algorithm>
#include <new>

#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/hardware/video.h"
#include "platform/machine/machine.h"
#include "platform/modkit/module_loader.h"
#include "platform/modkit/song.h"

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
    auto* interactive = static_cast<openmpt::ext::interactive*>(
        song.module.get_interface(openmpt::ext::interactive_id));
    if (!interactive) return;
    for (int channel = 0; channel < std::min<int>(channels, 4); ++channel)
        interactive->set_channel_volume(channel, volumes[channel] / 255.0);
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

    LoadedModule loaded = LoadModule({block.data(), block.size()});
    if (!loaded.song) return Result::NotAModule;
    SetChannelVolumes(*loaded.song, channelVolumes_, loaded.channels);

    Output output = Output::Nothing;
    if (device == kDeviceSoundBlaster && hardware_.soundBlaster) output = Output::Card;
    if (device == kDeviceSpeaker && hardware_.speaker) output = Output::Speaker;
    std::unique_ptr<Player> player;
    try {
        player = std::make_unique<Player>(std::move(loaded.song), output, playMode & kPlayLoop);
    } catch (const std::bad_alloc&) {
        return Result::OutOfMemory;
    }
    if (!player->Prime()) return Result::NotAModule;

    playing_ = true;
    file_ = file;
    type_ = loaded.type;
    channels_ = loaded.channels;
    device_ = device;
    playMode_ = playMode;
    memory_ = std::move(block);
    audible_ = player->Audible() && machine_.audio.Renders();
    if (audible_) {
        // Handed over at the next wait, before the sound of it is rendered.
        pending_.push_back({std::move(player), machine_.clock.Now()});
    } else {
        unheard_ = std::move(player);
    }
    return Result::Playing;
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
    audible_ = false;
    if (unheard_) {
        unheard_.reset();
    } else if (!pending_.empty() && pending_.back().player) {
        pending_.pop_back();  // it never reached the audio side
    } else {
        pending_.push_back({nullptr, machine_.clock.Now()});
    }
    memory_ = dos::MemoryBlock{};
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
    while (!pending_.empty()) {
        Pending& next = pending_.front();
        if (next.player && handedOver_ >= MusicSource::kPlayers) break;
        if (!source_.Post({next.player.get(), next.when})) break;
        if (next.player) {
            next.player.release();
            ++handedOver_;
        }
        pending_.pop_front();
    }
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
