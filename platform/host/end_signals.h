// SIGTERM, SIGHUP and SIGINT sent to a running program, whatever shows it (a window, the terminal
// or nothing): the first ends the program the way a user break does, so that its exit routine
// runs and leaves nothing behind, and the process then ends by that signal once all is put away;
// a second one ends the process at once, removing first the files the program would have.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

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
    int wake_[2] = {-1, -1};
};

namespace end_signals {

// For the front end: the signal that asked the run to end, the first time it looks after it
// came; else 0. Cheap: the front ends look at every pump.
int Take();

// The signal that asked the run to end, taken or not, or 0: one plain load, for the places that
// work without waiting (reads, a child process) to look at.
int Requested();

// Whether the run's handler has `sig` (it was not ignored when the run began).
bool Catches(int sig);

// Readable from the first signal on until the run's signals are given back, never drained: what
// a wait that is not the front end's own (a child process, a window's event wait) watches.
// -1 outside a run.
int WakeFd();

// What gives the terminal back to the user before a second signal ends the process; it runs in
// the signal handler (async-signal-safe only). nullptr: nothing to give back.
void SetFarewell(void (*giveBack)());

// What ends the front end's wait for input at once when the first signal comes, so that one
// landing just before the wait begins is not left until the wait is over; it runs in the signal
// handler (async-signal-safe only). nullptr: the wait ends by EINTR alone.
void SetWaker(void (*wake)());

// The child process the program waits for (0: none): a second signal ends it too.
void SetChild(pid_t child);

// A file the program has made, or is about to make, and removes again before it ends (host
// path): a second signal removes it before the process ends. Kept until forgotten or the run
// is over; a few at a time (false: no room, or the path is too long to keep).
bool KeepForRemoval(const std::string& hostPath);
void ForgetRemoval(const std::string& hostPath);

}  // namespace end_signals

// What the terminal and headless front ends do with the signal (the window closes instead, as its
// close button does): the break is pressed, and a program that does not take it soon, or carries
// on after it, is ended from its wait the way a break ends it.
class EndOnSignal {
  public:
    // A program that looks for a break takes it at its next look; one that never looks is not
    // kept waiting on it: nobody typed the break, and whatever it does is to end anyway.
    static constexpr int64_t kTakeGrace = 40'000;  // microseconds
    // Once the break is taken (or forced), for the exit routine, and again each time after.
    static constexpr int64_t kGrace = 3'000'000;

    // From the front end's pump, `now` on the clock that the front end goes by (microseconds):
    // true when a signal was taken just now, so that the front end drops the keys it still had
    // to type.
    bool Look(Machine& machine, int64_t now);
    // When the break is next forced, on the same clock; 0 while no signal came. A front end that
    // sleeps wakes for it.
    int64_t forceAt() const { return forceAt_; }

  private:
    int64_t forceAt_ = 0;  // when the break is forced; 0: no signal came
    // The break is pressed and not yet taken; forced by the steady clock too then, for a program
    // time that stands still while a headless program works.
    bool awaitingTake_ = false;
    int64_t takeByWall_ = 0;
};

}  // namespace platform
