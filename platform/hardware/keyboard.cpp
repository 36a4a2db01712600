#include "platform/hardware/keyboard.h"

#include <algorithm>

#include "platform/machine/machine.h"

namespace platform {

// The machine's clock is there before its keyboard.
Keyboard::Keyboard(Machine& machine)
    : machine_(machine),
      readsInABatch_(machine.clock.IsVirtual() ? kReadsBetweenTurns : kReadsInARealClockBatch) {}

bool Keyboard::Push(Key key) {
    if (buffer_.size() >= kBufferKeys) {
        speaker::Beep();
        return false;
    }
    buffer_.push_back(key);
    return true;
}

void Keyboard::PressBreak() {
    breakFlag_ = true;
    buffer_.clear();
    buffer_.push_back({0, 0});
}

Key Keyboard::Pop() {
    Key key = buffer_.front();
    buffer_.pop_front();
    ++taken_;
    if (machine_.keyFeed) machine_.keyFeed->OnKeyTaken();
    return key;
}

namespace {
// The longest a blocking read, or a poll with nothing done since the last, waits in the front end
// at a time. The front end wakes for input, signals and what it has to show, the machine's own
// parts get their turns (Machine::Patience): this is only how often the program looks again.
constexpr int64_t kInputWait = 1'000'000;
// What an empty poll costs on the virtual clock, and on the real clock after other work.
constexpr int64_t kPollCost = 1'000;
// A poll that follows the last this soon, with nothing done between, is a loop that only polls;
// longer, and the program computed something between its looks.
constexpr int64_t kOnlyPollingGap = 20;
}  // namespace

bool Keyboard::PollMark::SameWork(const PollMark& other) const {
    return valid && other.valid && waits == other.waits && clockReads == other.clockReads &&
           ports == other.ports && video == other.video && dac == other.dac && taken == other.taken;
}

Keyboard::PollMark Keyboard::Mark() const {
    PollMark mark;
    mark.valid = true;
    mark.waits = machine_.activity.waits;
    mark.clockReads = machine_.activity.clockReads;
    mark.tickReads = machine_.activity.tickReads;
    mark.ports = machine_.portMap.accesses();
    mark.video = machine_.video.generation;
    mark.dac = machine_.dac.generation();
    mark.taken = taken_;
    mark.at = machine_.clock.Now();
    return mark;
}

Keyboard::SincePoll Keyboard::WhatSinceLastPoll() const {
    if (!lastPoll_.valid) return SincePoll::Work;
    const PollMark now = Mark();
    if (now.waits != lastPoll_.waits) return SincePoll::Waits;
    if (!now.SameWork(lastPoll_) || now.at - lastPoll_.at > kOnlyPollingGap) return SincePoll::Work;
    return now.tickReads != lastPoll_.tickReads ? SincePoll::TickReads : SincePoll::Nothing;
}

void Keyboard::WaitAfterEmptyPoll(SincePoll since) {
    switch (since) {
        case SincePoll::Nothing:
            machine_.host->WaitForInput(machine_, machine_.Patience(kInputWait));
            break;
        case SincePoll::TickReads:
            machine_.host->WaitForInput(
                machine_, machine_.Patience(std::min(kInputWait, timer::MicrosToNextTick())));
            break;
        case SincePoll::Waits:
            break;  // the program's own waits pace it; a sleep here could miss a retrace
        case SincePoll::Work:
            machine_.WaitMicros(kPollCost);
            break;
    }
}

void Keyboard::WaitForKey(KeyLook look) {
    const SincePoll since = look == KeyLook::Poll ? WhatSinceLastPoll() : SincePoll::Work;
    machine_.Pump();
    if (buffer_.empty()) {
        Host& host = *machine_.host;
        const bool real = !machine_.clock.IsVirtual();
        if (machine_.keyFeed && (!machine_.keyFeed->Done() || !host.Interactive())) {
            machine_.keyFeed->OnKeyWait(machine_, look);
        } else if (real && look == KeyLook::Blocking) {
            host.WaitForInput(machine_, machine_.Patience(kInputWait));
            ++machine_.activity.waits;
        } else if (real) {
            WaitAfterEmptyPoll(since);
        } else {
            // An empty poll costs a millisecond, so a polling loop neither spins nor stands still.
            machine_.WaitMicros(kPollCost);
        }
    }
    if (look == KeyLook::Poll) lastPoll_ = Mark();
}

namespace {
// What a port-60h read costs on the virtual clock.
constexpr int64_t kPortReadCost = 2;
// How long the front end goes without a pump at most while a program only reads the port.
constexpr int64_t kPortPumpEvery = 4'000;
}  // namespace

uint8_t Keyboard::In(uint16_t port) {
    if (port != 0x60) return 0xFF;
    CountPortReads(1);
    return port60_;
}

void Keyboard::CountPortReads(uint32_t reads) {
    if (reads == 0) return;
    if (machine_.clock.IsVirtual()) machine_.clock.Advance(kPortReadCost * reads);
    const uint32_t before = portReads_;
    portReads_ += reads;
    // Every sixteenth read looks at the clock: a loop that only reads the port never goes long
    // without a turn of the front end, and the key script's holds and releases land on time.
    if (before / kReadsBetweenTurns == portReads_ / kReadsBetweenTurns) return;
    const int64_t now = machine_.clock.Now();
    if (now - lastPortPump_ >= kPortPumpEvery) {
        lastPortPump_ = now;
        machine_.Pump();
    } else if (machine_.keyFeed) {
        machine_.keyFeed->OnPump(machine_);
    }
}

}  // namespace platform

namespace kbd {

bool KeyAvailable() {
    auto& keyboard = platform::Current().keyboard;
    if (keyboard.Empty()) keyboard.WaitForKey(platform::KeyLook::Poll);
    return !keyboard.Empty();
}

platform::Key ReadKey() {
    auto& keyboard = platform::Current().keyboard;
    while (keyboard.Empty()) keyboard.WaitForKey(platform::KeyLook::Blocking);
    return keyboard.Pop();
}

uint8_t Port60() {
    return platform::Current().portMap.In(0x60);
}

}  // namespace kbd
