#include "platform/machine/real_sleep.h"

#include <thread>

namespace platform {

void SleepRealUntil(std::chrono::steady_clock::time_point when) {
    std::this_thread::sleep_until(when);
}

void SleepRealFor(std::chrono::microseconds span) { std::this_thread::sleep_for(span); }

}  // namespace platform
