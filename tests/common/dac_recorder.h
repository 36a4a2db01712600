// Watches a machine while a program runs: the DAC and the program time at every wait, which is
// after every palette load of a fade and every retrace of the flash. Keys still come from a key
// script.
#pragma once
#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/machine/key_feed.h"
#include "platform/machine/machine.h"

namespace vlmtest {

struct DacFrame {
    int64_t micros = 0;
    uint8_t mode = 0;
    std::array<platform::Rgb, 256> entries{};
    std::vector<uint8_t> pixels;  // the graphics frame, at key waits only
};

class DacRecorder : public platform::KeyFeed {
  public:
    explicit DacRecorder(std::string_view keys) : script_(platform::MakeKeyScript(keys)) {}

    // Installs a recorder as the machine's key feed; the machine owns it.
    static DacRecorder& Install(platform::Machine& pc, std::string_view keys = "") {
        auto recorder = std::make_unique<DacRecorder>(keys);
        DacRecorder& ref = *recorder;
        pc.keyFeed = std::move(recorder);
        return ref;
    }

    void OnKeyWait(platform::Machine& machine, platform::KeyLook look) override {
        if (keyWaits_.empty() || keyWaits_.back().micros != machine.clock.Now()) {
            keyWaits_.push_back(Frame(machine));
            keyWaits_.back().pixels = machine.video.pixels;
        }
        script_->OnKeyWait(machine, look);
    }
    void OnKeyTaken() override { script_->OnKeyTaken(); }
    void OnPump(platform::Machine& machine) override {
        // Only a wait that let time pass is a new frame.
        if (frames_.empty() || frames_.back().micros != machine.clock.Now())
            frames_.push_back(Frame(machine));
        else
            frames_.back() = Frame(machine);
        script_->OnPump(machine);
    }
    bool Done() const override { return script_->Done(); }
    void OnProgramEnd(platform::Machine& machine) override { script_->OnProgramEnd(machine); }

    const std::vector<DacFrame>& frames() const { return frames_; }
    const std::vector<DacFrame>& keyWaits() const { return keyWaits_; }

  private:
    static DacFrame Frame(const platform::Machine& machine) {
        return {machine.clock.Now(), machine.video.info.mode, machine.dac.entries(), {}};
    }
    std::unique_ptr<platform::KeyFeed> script_;
    std::vector<DacFrame> frames_, keyWaits_;
};

}  // namespace vlmtest
