#include "platform/machine/clock.h"

#include "platform/machine/real_sleep.h"

namespace platform {

Clock::Clock(ClockKind kind) : kind_(kind), start_(std::chrono::steady_clock::now()) {}

int64_t Clock::RealNow() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
}

void Clock::SleepUntil(int64_t when) {
    if (IsVirtual()) {
        if (when > virtualNow_) virtualNow_ = when;
        return;
    }
    SleepRealUntil(start_ + std::chrono::microseconds(when));
}

}  // namespace platform
