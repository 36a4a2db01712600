// A person's keys on their way into the BIOS buffer. The window and the terminal can bring many
// keys at once (a paste, a burst of typing); the buffer holds 15, so the rest wait here, in the
// order they came, and go in as the program makes room. Only when this queue is full too is a
// key lost, with the BIOS's full-buffer beep, which holds nothing up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/hardware/keyboard.h"

namespace platform {

class Machine;

class KeyQueue {
  public:
    static constexpr size_t kCapacity = 4096;

    // A key typed at wall time `now` (microseconds): into the BIOS buffer when it has room and
    // nothing waits before it, else queued.
    void Type(Machine& machine, Key key, int64_t now);
    // Keys into the BIOS buffer while it has room; a full-buffer beep ends when its time is up.
    // Call on every pump.
    void Feed(Machine& machine, int64_t now);
    // A break or a closed window: what still waits is not typed any more.
    void Drop() { keys_.clear(); }

    size_t Count() const { return keys_.size(); }
    // When a beep is to stop (wall time), 0 when none sounds: a wait wakes for it.
    int64_t beepUntil() const { return beepUntil_; }

  private:
    std::deque<Key> keys_;
    int64_t beepUntil_ = 0;
};

}  // namespace platform
