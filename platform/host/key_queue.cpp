#include "platform/host/key_queue.h"

#include "platform/machine/machine.h"

namespace platform {

namespace {
constexpr uint32_t kBeepHertz = 800;
constexpr int64_t kBeepMicros = 125'000;
}  // namespace

void KeyQueue::Type(Machine& machine, Key key, int64_t now) {
    Feed(machine, now);
    if (keys_.size() < kCapacity) {
        keys_.push_back(key);
        Feed(machine, now);
        return;
    }
    // Lost, as the BIOS loses a key into a full buffer; the tone is stopped at a later feed, so
    // the front end is not held up (and a program's own tone is left alone).
    if (machine.speaker.hertz() == 0) {
        machine.speaker.Tone(kBeepHertz);
        beepUntil_ = now + kBeepMicros;
    }
}

void KeyQueue::Feed(Machine& machine, int64_t now) {
    if (beepUntil_ && now >= beepUntil_) {
        if (machine.speaker.hertz() == kBeepHertz) machine.speaker.Silence();
        beepUntil_ = 0;
    }
    Keyboard& keyboard = machine.keyboard;
    while (!keys_.empty() && keyboard.Count() < Keyboard::kBufferKeys) {
        keyboard.Push(keys_.front());
        keys_.pop_front();
    }
}

}  // namespace platform
