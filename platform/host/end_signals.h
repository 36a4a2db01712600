// SIGTERM, SIGHUP and SIGINT sent to a running program, whatever shows it (a window, the terminal
// or nothing): the first ends the program the way a user break does, so that its exit routine
// runs and leaves nothing behind, and the process then ends by that signal once all is put away;
// a second one ends the process at once.
#pragma once
#include <cstdint>

namespace platform {

class Machine;

// Catches the three for as long as it lives: a program's run holds one (RunProgram). One holds
// them at a time in a process; another made meanwhile changes nothing. A signal that was ignored
// when it was made (nohup, a background job) stays ignored.
class EndSignals {
  public:
    EndSignals();
    ~EndSignals();  // the dispositions it found come back
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // The signal that asked the run to end, or 0.
    int requested() const;

  private:
    bool holds_ = false;
};

namespace end_signals {

// For the front end: the signal that asked the run to end, the first time it looks after it
// came; else 0. Cheap: the front ends look at every pump.
int Take();

// What gives the terminal back to the user before a second signal ends the process; it runs in
// the signal handler (async-signal-safe only). nullptr: nothing to give back.
void SetFarewell(void (*giveBack)());

// What ends the front end's wait for input at once when the first signal comes, so that one
// landing just before the wait begins is not left until the wait is over; it runs in the signal
// handler (async-signal-safe only). nullptr: the wait ends by EINTR alone.
void SetWaker(void (*wake)());

}  // namespace end_signals

// What the terminal and headless front ends do with the signal (the window closes instead, as its
// close button does): the break is pressed, and a program that does not take it, or carries on
// after it, is ended from its wait the way a break ends it, a grace later each time.
class EndOnSignal {
  public:
    static constexpr int64_t kGrace = 3'000'000;  // microseconds

    // From the front end's pump, `now` on the clock that the front end goes by (microseconds):
    // true when a signal was taken just now, so that the front end drops the keys it still had
    // to type.
    bool Look(Machine& machine, int64_t now);
    // When the break is next forced, on the same clock; 0 while no signal came. A front end that
    // sleeps wakes for it.
    int64_t forceAt() const { return forceAt_; }

  private:
    int64_t forceAt_ = 0;  // when the break is forced; 0: no signal came
};

}  // namespace platform
