// The module-player kit: loads a MOD module into DOS memory and plays it in the background on the
// PC speaker or a Sound Blaster, mixed at 10,000 samples a second, until it is stopped. The
// machine holds one kit (KitOf); programs use the two calls below.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/dos_memory.h"
#include "platform/machine/music.h"
#include "platform/modkit/load_worker.h"
#include "platform/modkit/music_source.h"

namespace platform {
class Machine;
}

namespace modkit {

// What a start gives back.
enum class Result : uint16_t { Playing = 0, NotAModule = 1, AlreadyPlaying = 2, OutOfMemory = 4 };

inline constexpr uint16_t kDeviceSpeaker = 0;
inline constexpr uint16_t kDeviceSoundBlaster = 7;
// The play mode that starts the song again at its first position whenever it reaches its end.
inline constexpr uint16_t kPlayLoop = 4;

// What the kit found at its last start: the printer ports of the BIOS data area (0: none), the
// Sound Blaster's base port (210h-260h; 0: none) and whether there is a speaker at all.
struct Hardware {
    std::array<uint16_t, 3> printerPorts{};
    uint16_t soundBlaster = 0;
    bool speaker = false;
};

// The kit's name of a device, 21 characters, "?" of the Sound Blaster's name the digit of the
// port found.
std::string DeviceName(uint16_t device, const Hardware& hardware);

// A call of the kit, as observers see it.
struct Call {
    enum Kind { Start, Stop } kind = Start;
    std::string file;  // as given
    uint16_t device = 0, playMode = 0;
    Result result = Result::Playing;  // of a start
    int64_t when = 0;                 // program time, us
};

class Kit final : public platform::Music {
  public:
    explicit Kit(platform::Machine& machine);
    ~Kit() override;
    Kit(const Kit&) = delete;
    Kit& operator=(const Kit&) = delete;

    Result Start(std::string_view file, uint16_t device, uint16_t playMode);
    void Stop();
    // The run ends: the music stops, no observer hears of it.
    void Silence() override;
    // At every wait of the program, before the sound is rendered: starts reach the audio side (a
    // start stopped before the wait never does; stops go at once), what it gave back is
    // destroyed. A start whose module is still loading reaches a device once it is loaded (late
    // by what the device is behind the program at most, as a rule), a WAV file at once: the wait
    // waits for the load, so the file has the music from its moment on.
    void Pump() override;
    // Until then (a load under way, the audio side not yet ready for more) the waits look often.
    bool NeedsTurns() const override { return !pending_.empty(); }

    bool playing() const { return playing_; }
    const std::string& file() const { return file_; }  // the module playing or played last
    uint16_t device() const { return device_; }
    uint16_t playMode() const { return playMode_; }
    const std::string& type() const { return type_; }
    int channels() const { return channels_; }
    const Hardware& hardware() const { return hardware_; }
    const std::array<uint8_t, 4>& channelVolumes() const { return channelVolumes_; }
    // Whether the audio side renders this module (a device that sounds and an output that pulls).
    bool audible() const { return audible_; }
    // The song's position as the audio side last rendered it; -1 while it renders nothing.
    int order() const { return source_.order(); }
    int row() const { return source_.row(); }
    uint64_t restarts() const { return source_.restarts(); }

    // Told of every start and stop call, after it took effect (program thread).
    std::function<void(const Call&)> observer;

  private:
    struct Pending {
        bool start = false;
        std::unique_ptr<Player> player;                // of a start; null: nothing to play
        std::future<std::unique_ptr<Player>> loading;  // of a start still loading
        std::shared_ptr<std::atomic<bool>> givenUp;    // of that load
        int64_t when = 0;
    };
    void ProbeHardware();
    Result Load(std::string_view file, uint16_t device, uint16_t playMode);
    void Hand(Pending& start, std::span<const uint8_t> bytes, Output output, bool loop);
    void Halt();
    void Flush();
    void Tell(Call call);
    // A load that sound was asked for found no music module: one line on standard error says so.
    // Any thread.
    void TellSilent(const std::string& why);

    platform::Machine& machine_;
    MusicSource source_;
    std::deque<Pending> pending_;  // not yet handed over
    size_t handedOver_ = 0;        // players the audio side has not given back
    dos::MemoryBlock memory_;      // the module as loaded, in DOS memory
    bool playing_ = false;
    bool audible_ = false;
    std::string file_, type_;
    uint16_t device_ = 0, playMode_ = 0;
    int channels_ = 0;
    Hardware hardware_;
    std::array<uint8_t, 4> channelVolumes_{};
    std::atomic<bool> toldSilent_{false};
    LoadWorker worker_;  // first to go: a load under way ends before the rest of the kit does
};

}  // namespace modkit

// The machine's kit, fitted into it when first asked for.
namespace modkit {
Kit& KitOf(platform::Machine& machine);
}  // namespace modkit

// The kit's calls as programs make them, on the current machine's kit. A start that fails writes
// "Not a mod", "Already playing" or "Out of memory" and a line end on the console at the cursor.
namespace modkit {
uint16_t StartModule(std::string_view file, uint16_t device, uint16_t playMode);
void StopModule();
}  // namespace modkit
