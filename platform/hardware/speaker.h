// The PC speaker: a square wave at a frequency, or silence. The audio sink renders it.
#pragma once
#include <cstdint>
#include <vector>

namespace platform {

class Machine;

class Speaker {
public:
    struct Change {
        int64_t when;    // program time, us
        uint32_t hertz;  // 0 = silence
    };
    explicit Speaker(Machine& machine) : machine_(machine) {}
    void Tone(uint32_t hertz);
    void Silence() { Tone(0); }
    uint32_t hertz() const { return hertz_; }
    // Every change so far (kept short: the oldest are dropped past a few thousand), for tests
    // and for the audio sink.
    const std::vector<Change>& changes() const { return changes_; }

private:
    Machine& machine_;
    uint32_t hertz_ = 0;
    std::vector<Change> changes_;
};

}  // namespace platform

namespace speaker {
void Sound(uint32_t hertz);
void NoSound();
void Beep();  // BEL: a short tone, about 1/8 s at 800 Hz
}  // namespace speaker
