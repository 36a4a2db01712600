// The page's wall-clock wait: the program is unwound to the event loop (-sASYNCIFY) and resumed
// by a timer, so the page keeps drawing and taking keys meanwhile. A page's timers count whole
// milliseconds, come a millisecond or so late and, set from a timer, no sooner than 4 ms: the
// timer is set to end a little early and the last few milliseconds are waited out here, so that
// a wait ends on time and a run of short delays (a fade's 30 ms steps) keeps its pace.
#include "platform/machine/real_sleep.h"

#include <emscripten.h>

namespace platform {

namespace {
// Below this much the rest of a wait is not left to a timer.
constexpr auto kTimerLeast = std::chrono::milliseconds(5);
// How early the timer is set to end.
constexpr auto kTimerEarly = std::chrono::milliseconds(3);
}  // namespace

void SleepRealUntil(std::chrono::steady_clock::time_point when) {
    using std::chrono::steady_clock;
    for (auto left = when - steady_clock::now(); left > kTimerLeast;
         left = when - steady_clock::now()) {
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(left - kTimerEarly);
        emscripten_sleep(static_cast<unsigned>(millis.count()));
    }
    while (steady_clock::now() < when) {
    }
}

void SleepRealFor(std::chrono::microseconds span) {
    SleepRealUntil(std::chrono::steady_clock::now() + span);
}

}  // namespace platform
