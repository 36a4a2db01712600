// The page's wall-clock wait: the program is unwound to the event loop (-sASYNCIFY) and resumed
// by a timer, so the page keeps drawing and taking keys meanwhile. Timers count milliseconds:
// a wait is rounded up, never ending early.
#include "platform/machine/real_sleep.h"

#include <emscripten.h>

#include <algorithm>

namespace platform {

void SleepRealFor(std::chrono::microseconds span) {
    const auto millis = (std::max<int64_t>(span.count(), 0) + 999) / 1000;
    emscripten_sleep(static_cast<unsigned>(millis));
}

void SleepRealUntil(std::chrono::steady_clock::time_point when) {
    SleepRealFor(std::chrono::duration_cast<std::chrono::microseconds>(
        when - std::chrono::steady_clock::now()));
}

}  // namespace platform
