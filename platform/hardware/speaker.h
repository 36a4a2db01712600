// The PC speaker: a square wave at a frequency, or silence. The audio sink renders it.
#pragma once
#include <cstddef>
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
    // The latest changes kept; past them the older half goes. Their memory is taken whole at the
    // start, so that a long run does not creep up to it over thousands of tones.
    static constexpr size_t kKeptChanges = 4096;
    explicit Speaker(Machine& machine) : machine_(machine) { changes_.reserve(kKeptChanges); }
    void Tone(uint32_t hertz);
    void Silence() { Tone(0); }
    uint32_t hertz() const { return hertz_; }
    // The changes so far (the oldest dropped past kKeptChanges), for tests and for the audio sink.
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
