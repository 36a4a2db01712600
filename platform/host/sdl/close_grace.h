// After the window is closed, the program ends through its user break. It gets a while to take
// the break; once taken, a while for its exit routine to run with nobody to see it. A program that
// never looks (or ignores the break) is ended the way a break does, and again if it carries on.
// Decided on the times it is given, so that anything can drive it.
#pragma once
#include <cstdint>

namespace platform::screen {

class CloseGrace {
  public:
    static constexpr int64_t kBreakGrace = 2'000'000;  // to take the break, in microseconds
    static constexpr int64_t kExitGrace = 3'000'000;   // for the exit routine, once it is taken
    // To take the break when a signal closed the window: nobody typed it, and a program that
    // never looks is not kept waiting on it.
    static constexpr int64_t kSignalBreakGrace = 40'000;

    struct Step {
        bool pressBreakAgain = false;  // the break is still waiting and the buffer empty
        bool endProgram = false;       // the grace is over: end it as a break does
    };

    void Closed(int64_t now, int64_t breakGrace = kBreakGrace);
    bool closed() const { return closed_; }
    // Where things stand at `now`: `breakPending` while the break has not been taken, and whether
    // the keyboard buffer is empty (a break read as a key leaves nothing behind). Without `canEnd`
    // (the caller cannot end the program just now) an ending that is due waits for the next look.
    Step At(int64_t now, bool breakPending, bool keyboardEmpty, bool canEnd = true);

  private:
    bool closed_ = false;
    bool breakTaken_ = false;
    int64_t endAt_ = 0;
};

}  // namespace platform::screen
