#include "platform/hardware/keyboard.h"

#include "platform/machine/machine.h"

namespace platform {

Keyboard::Keyboard(Machine& machine) : machine_(machine) {}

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
    if (machine_.keyFeed) machine_.keyFeed->OnKeyTaken();
    return key;
}

void Keyboard::WaitForKey(KeyLook look) {
    machine_.Pump();
    if (!buffer_.empty()) return;
    Host& host = *machine_.host;
    if (machine_.keyFeed && (!machine_.keyFeed->Done() || !host.Interactive())) {
        machine_.keyFeed->OnKeyWait(machine_, look);
        return;
    }
    if (look == KeyLook::Blocking && !machine_.clock.IsVirtual()) {
        host.WaitForInput(machine_, 50'000);
        return;
    }
    // An empty poll costs a millisecond, so a polling loop neither spins nor stands still.
    machine_.WaitMicros(1000);
}

uint8_t Keyboard::In(uint16_t port) { return port == 0x60 ? port60_ : 0xFF; }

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

uint8_t Port60() { return platform::Current().portMap.In(0x60); }

}  // namespace kbd
