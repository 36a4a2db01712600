// Program time. The real clock follows the wall clock and waits by sleeping; the virtual clock
// jumps ahead when the program waits, so a run with fades and delays finishes at once and the same
// way every time.
#pragma once
#include <chrono>
#include <cstdint>

namespace platform {

enum class ClockKind { Real, Virtual };

class Clock {
public:
    explicit Clock(ClockKind kind);
    ClockKind kind() const { return kind_; }
    bool IsVirtual() const { return kind_ == ClockKind::Virtual; }

    // Microseconds of program time since the machine started. Inline on the virtual clock: a
    // loop that reads the port every step looks at it every few steps.
    int64_t Now() const { return IsVirtual() ? virtualNow_ : RealNow(); }

    // Virtual clock: time moves to `when` (never backwards). Real clock: sleeps until then.
    // Use Machine::WaitUntil from device code, which keeps the front end alive while waiting.
    void SleepUntil(int64_t when);

    // Virtual clock only: let `micros` pass without a wait (a poll of the hardware costs time).
    void Advance(int64_t micros) {
        if (IsVirtual() && micros > 0) virtualNow_ += micros;
    }

private:
    int64_t RealNow() const;

    ClockKind kind_;
    std::chrono::steady_clock::time_point start_;
    int64_t virtualNow_ = 0;
};

}  // namespace platform
