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

bool PageBlinks(const Video& video) {
    if (!video.info.text || !video.blinkEnabled) return false;
    const size_t base = static_cast<size_t>(video.activePage) * video.PageBytes();
    const size_t bytes = static_cast<size_t>(video.info.columns) * video.info.rows * 2;
    if (base + bytes > video.textMemory.size()) return false;
    for (size_t i = base + 1; i < base + bytes; i += 2)
        if (video.textMemory[i] & 0x80) return true;
    return false;
}

bool CursorShows(const Video& video) {
    if (!video.info.text || (video.cursorStart & 0x20)) return false;
    const auto& cursor = video.cursor[video.activePage % Video::kPages];
    return cursor.row < video.info.rows && cursor.column < video.info.columns;
}

int64_t NextBlinkChange(const Video& video, int64_t opened, int64_t now) {
    const bool cursor = CursorShows(video);
    if (!cursor && !PageBlinks(video)) return now + 1'000'000;
    return opened + NextBlinkChange(now - opened, video.FramePeriodMicros(), cursor);
}

}  // namespace platform::screen
