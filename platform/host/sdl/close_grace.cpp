#include "platform/host/sdl/close_grace.h"

#include <algorithm>

namespace platform::screen {

void CloseGrace::Closed(int64_t now, int64_t breakGrace) {
    if (closed_) return;
    closed_ = true;
    endAt_ = now + breakGrace;
}

CloseGrace::Step CloseGrace::At(int64_t now, bool breakPending, bool keyboardEmpty, bool canEnd) {
    Step step;
    if (!closed_) return step;
    if (!breakTaken_) {
        if (!breakPending) {
            // The console took it: the program is on its way out through its exit routine.
            breakTaken_ = true;
            endAt_ = std::max(endAt_, now + kExitGrace);
        } else if (keyboardEmpty) {
            step.pressBreakAgain =
                true;  // read as a key and ignored: there again for the next look
        }
    }
    if (canEnd && now >= endAt_) {
        step.endProgram = true;
        endAt_ = now + kBreakGrace;
    }
    return step;
}

}  // namespace platform::screen
