// The keyboard: the BIOS buffer of 15 keys, port 60h with the last scan code, and the user break.
// Reads and polls here are the only places a program waits for a person, so they are also where
// the key script types and where the front end is asked for input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/hardware/ports.h"

namespace platform {

class Machine;

// One key as the BIOS buffer holds it. Extended keys have ch 0.
struct Key {
    uint8_t ch = 0;
    uint8_t scan = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

// How a program looks at the keyboard.
enum class KeyLook {
    Blocking,  // a read that waits: the next key comes at once
    Poll,      // a test that returns: a key comes after 100 ms of empty polling
};

class Keyboard : public PortDevice {
  public:
    static constexpr size_t kBufferKeys = 15;

    explicit Keyboard(Machine& machine);

    // What the hardware and the front end do. Push answers false (and the BIOS beeps) when the
    // buffer is full.
    bool Push(Key key);
    void SetScanCode(uint8_t code) { port60_ = code; }  // a make or break code reaches port 60h
    void PressBreak();  // Ctrl-Break: flag set, 0000h in the buffer (as the BIOS does)
    bool BreakPending() const { return breakFlag_; }
    void ClearBreak() { breakFlag_ = false; }

    bool Empty() const { return buffer_.empty(); }
    size_t Count() const { return buffer_.size(); }
    const Key& Front() const { return buffer_.front(); }
    Key Pop();  // buffer must not be empty
    void Clear() {
        buffer_.clear();
        ++taken_;
    }

    // The program waits for a key with an empty buffer: gives the key script and the front end
    // their chance. Returns with the buffer still empty when nothing came (polls), or throws
    // ScriptExhausted when nothing ever will.
    //
    // On the real clock with a person at the keyboard, an empty poll costs what the program did
    // since its last poll: nothing at all, and the poll waits in the front end for input (or
    // for what the front end has to show), as a blocking read does; only the BIOS tick count
    // read, and it waits so until the count moves; a delay or a retrace wait, and it does not
    // wait at all, so a loop paced by retraces keeps its pace; anything else, and it lets a
    // millisecond pass, so a busy loop neither spins nor stands still.
    void WaitForKey(KeyLook look);

    // 60h. A program that reads it in a long loop (a picture drawn until Esc is held) keeps the
    // front end going: every few milliseconds a read lets it present and take input. On the
    // virtual clock a read costs a little program time, so the key script's timed holds and
    // releases land inside such a loop.
    uint8_t In(uint16_t port) override;
    void Out(uint16_t, uint8_t) override {}

    // Port 60h for a loop that reads it at every step (a GIF tested for Esc after every code):
    // the byte itself, which changes only while the machine pumps, and the loop's reads counted
    // in batches. CountPortReads(n) does what n reads of the port do: their program time, and
    // the front end's turn when one of them would have had it. A loop that counts its reads
    // once ReadsUntilTurn() of them are made sees the port exactly as one that reads it each
    // time on the virtual clock. On the real clock, where a turn costs a look at the wall clock,
    // the batches are longer: a few microseconds of such a loop, against the 4 ms the front end
    // may wait for its turn.
    const uint8_t& port60() const { return port60_; }
    uint32_t ReadsUntilTurn() const { return readsInABatch_ - portReads_ % readsInABatch_; }
    void CountPortReads(uint32_t reads);

  private:
    // Port-60h reads between two looks at the clock for the front end's turn, and between two
    // counts of a batch on the real clock (a multiple of the first).
    static constexpr uint32_t kReadsBetweenTurns = 16;
    static constexpr uint32_t kReadsInARealClockBatch = 256;

    // What the program had done by the end of a poll (see WaitForKey).
    struct PollMark {
        bool valid = false;
        uint64_t waits = 0, clockReads = 0, tickReads = 0, ports = 0, video = 0, dac = 0, taken = 0;
        int64_t at = 0;  // program time
        bool SameWork(const PollMark& other) const;
    };
    enum class SincePoll { Nothing, TickReads, Waits, Work };

    PollMark Mark() const;
    SincePoll WhatSinceLastPoll() const;
    void WaitAfterEmptyPoll(SincePoll since);

    Machine& machine_;
    std::deque<Key> buffer_;
    uint8_t port60_ = 0;
    bool breakFlag_ = false;
    uint64_t taken_ = 0;  // keys the program took or threw away
    PollMark lastPoll_;
    uint32_t portReads_ = 0;
    uint32_t readsInABatch_;    // of a loop that reads the port every step, by the clock's kind
    int64_t lastPortPump_ = 0;  // program time
};

}  // namespace platform

// The BIOS keyboard service, int 16h.
namespace kbd {
bool KeyAvailable();      // AH=01h: a look that leaves the key (a poll)
platform::Key ReadKey();  // AH=00h: waits
uint8_t Port60();         // in al, 60h
}  // namespace kbd
