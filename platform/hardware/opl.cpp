#include "platform/hardware/opl.h"

#include "platform/machine/machine.h"

namespace platform {

namespace {
constexpr int64_t kTimer1Tick = 80;   // us
constexpr int64_t kTimer2Tick = 320;  // us
}  // namespace

Opl::Opl(Machine& machine, bool present) : machine_(machine), present_(present) {}

uint8_t Opl::Status() const {
    const int64_t now = machine_.clock.Now();
    uint8_t flags = flags_;
    const uint8_t control = registers_[4];
    if (timer1Start_ >= 0 && !(control & 0x40) &&
        now - timer1Start_ >= (256 - registers_[2]) * kTimer1Tick)
        flags |= 0x40;
    if (timer2Start_ >= 0 && !(control & 0x20) &&
        now - timer2Start_ >= (256 - registers_[3]) * kTimer2Tick)
        flags |= 0x20;
    return flags ? (flags | 0x80) : 0;
}

uint8_t Opl::In(uint16_t port) {
    if (!present_) return 0xFF;
    if (port == 0x388) {
        flags_ = Status() & 0x60;  // an overflow stays latched until the IRQ reset
        return Status();
    }
    return 0xFF;
}

void Opl::Out(uint16_t port, uint8_t value) {
    if (!present_) return;
    if (port == 0x388) {
        index_ = value;
        return;
    }
    if (port != 0x389) return;
    if (index_ == 4) {
        if (value & 0x80) {  // IRQ reset: clears the flags; a running timer counts on afresh
            flags_ = 0;
            const int64_t now = machine_.clock.Now();
            if (timer1Start_ >= 0) timer1Start_ = now;
            if (timer2Start_ >= 0) timer2Start_ = now;
            return;
        }
        flags_ = Status() & 0x60;
        const int64_t now = machine_.clock.Now();
        timer1Start_ = (value & 0x01) ? (timer1Start_ >= 0 ? timer1Start_ : now) : -1;
        timer2Start_ = (value & 0x02) ? (timer2Start_ >= 0 ? timer2Start_ : now) : -1;
    }
    registers_[index_] = value;
}

}  // namespace platform
