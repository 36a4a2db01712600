// The kit's mix of a module: mono, 8 bits unsigned, at 10,000 samples a second, as the card
// played it. Runs on the audio thread once handed over and never fails there: a song that ends
// starts again at its first position (order 0, row 0) when it loops, and a song that ends again
// at once, or breaks, gives silence.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/modkit/module_loader.h"

namespace modkit {

inline constexpr int kMixRate = 10'000;
inline constexpr uint8_t kSilence = 0x80;

class ModuleMix {
  public:
    // Restarts allowed in one render: a song of a few samples cannot keep the audio thread busy.
    static constexpr int kRestartsPerRender = 4;

    ModuleMix(SongPtr song, bool loop);
    ~ModuleMix();

    // On the program thread before the mix is handed over: the first samples. False when the
    // song gives none at all.
    bool Prime();
    // A render begins: the restart allowance is renewed.
    void BeginRender() { restartsLeft_ = kRestartsPerRender; }

    uint8_t Next() {
        if (at_ == size_) Refill();
        return block_[at_++];
    }

    // Where the song is (the last block read), for anyone on any thread.
    int order() const { return order_.load(std::memory_order_relaxed); }
    int row() const { return row_.load(std::memory_order_relaxed); }
    uint64_t restarts() const { return restartCount_.load(std::memory_order_relaxed); }

  private:
    static constexpr size_t kBlock = 256;
    void Refill();
    size_t Read();

    SongPtr song_;
    bool loop_;
    bool broken_ = false;
    int restartsLeft_ = kRestartsPerRender;
    std::array<int16_t, kBlock> raw_{};
    std::array<uint8_t, kBlock> block_{};
    size_t at_ = 0, size_ = 0;
    std::atomic<int> order_{0}, row_{0};
    std::atomic<uint64_t> restartCount_{0};
};

}  // namespace modkit
