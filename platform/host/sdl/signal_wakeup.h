// The window waits for its events in SDL, which no signal ends (SDL's own handlers are off: the
// run's take them). While this lives, a signal that asks the run to end wakes that wait at once:
// a small thread watches the run's wake pipe and pushes an event, as the handler itself may not.
#pragma once
#include <thread>

namespace platform::screen {

class SignalWakeup {
  public:
    SignalWakeup();  // SDL's events are there
    ~SignalWakeup();
    SignalWakeup(const SignalWakeup&) = delete;
    SignalWakeup& operator=(const SignalWakeup&) = delete;

  private:
    int stop_[2] = {-1, -1};
    std::thread watcher_;
};

}  // namespace platform::screen
