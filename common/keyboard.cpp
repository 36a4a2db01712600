#include "common/keyboard.h"

#include "platform/dos/dos.h"
#include "platform/machine/machine.h"

bool KeyWaiting() {
    return dos::InputStatus();
}

uint8_t ReadRawKey() {
    return dos::RawRead();
}

void FlushKeyboard() {
    while (KeyWaiting()) ReadRawKey();
}

void WaitKey(uint16_t seconds) {
    constexpr uint32_t kTicksPerDay = 1573040;
    // BIOS ticks, 18.2 a second; the count starts again at midnight.
    const uint32_t limit = static_cast<uint32_t>(uint64_t{seconds} * kTicksPerDay / 86400);
    const uint32_t start = timer::TicksSinceMidnight();
    while (!KeyWaiting()) {
        if (seconds == 0) continue;
        const uint32_t now = timer::TicksSinceMidnight();
        const uint32_t elapsed = now >= start ? now - start : now + kTicksPerDay - start;
        if (elapsed >= limit) break;
    }
    FlushKeyboard();
}
