// Where the kit meets the audio thread. The program thread hands over a primed player with its
// start time, and later a stop time; the audio thread takes them up at those moments of program
// time, renders the player in between and hands it back once it is done with it, and the program
// thread destroys it. Both directions are lock-free rings, so neither thread ever waits for the
// other.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/hardware/audio.h"
#include "platform/hardware/spsc_ring.h"
#include "platform/modkit/player.h"

namespace modkit {

class MusicSource : public platform::AudioSource {
  public:
    // Players the audio side may hold at once (in the command ring, playing, handed back): the
    // ring for handing back is as large, so it can never be full.
    static constexpr size_t kPlayers = 16;

    struct Command {
        Player* player = nullptr;  // null: stop
        int64_t when = 0;          // program time, us
    };

    // Program thread.
    bool Post(const Command& command) { return commands_.Push(command); }
    bool TakeBack(Player*& player) { return done_.Pop(player); }
    // Once the source is out of the mixer: what the audio side still held, for destroying.
    Player* TakeCurrent() {
        Player* player = current_;
        current_ = nullptr;
        return player;
    }
    bool NextCommand(Command& command) { return commands_.Pop(command); }

    // Audio thread.
    void Render(int32_t* stereo, size_t frames, int rate, int64_t start) override;

    // The playing song's position as of the last render; -1 when nothing plays.
    int order() const { return order_.load(std::memory_order_relaxed); }
    int row() const { return row_.load(std::memory_order_relaxed); }
    uint64_t restarts() const { return restarts_.load(std::memory_order_relaxed); }

  private:
    void Apply(const Command& command);

    platform::SpscRing<Command, 2 * kPlayers> commands_;
    platform::SpscRing<Player*, 2 * kPlayers> done_;
    Player* current_ = nullptr;  // audio side
    std::atomic<int> order_{-1}, row_{-1};
    std::atomic<uint64_t> restarts_{0};
};

}  // namespace modkit
