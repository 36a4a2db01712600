#include "platform/host/sdl/blink.h"

#include <algorithm>

namespace platform::screen {

namespace {
constexpr int64_t kCursorFrames = 8;
constexpr int64_t kBlinkFrames = 16;
}  // namespace

BlinkPhase BlinkAt(int64_t elapsed, int64_t framePeriod) {
    const int64_t frame = std::max<int64_t>(0, elapsed) / std::max<int64_t>(1, framePeriod);
    return {(frame / kCursorFrames) % 2 == 0, (frame / kBlinkFrames) % 2 == 0};
}

int64_t NextBlinkChange(int64_t elapsed, int64_t framePeriod, bool cursor) {
    const int64_t frames = cursor ? kCursorFrames : kBlinkFrames;
    const int64_t step = std::max<int64_t>(1, framePeriod) * frames;
    return (std::max<int64_t>(0, elapsed) / step + 1) * step;
}

}  // namespace platform::screen
