// Waits on the wall clock. The native one sleeps the thread; the web one (host/web/) hands the
// page its event loop until then, since a page whose program spins shows and hears nothing.
#pragma once
#include <chrono>

namespace platform {

void SleepRealUntil(std::chrono::steady_clock::time_point when);
void SleepRealFor(std::chrono::microseconds span);

}  // namespace platform
