// The picture scaled on the CPU the way screen_layout.h describes (dots repeated, then smoothed
// to the size shown), for renderers that would otherwise do the same slower. Only the rows that
// a change reaches are redone: a blinking cursor costs a few rows, not a frame.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/host/sdl/screen_layout.h"

namespace platform::screen {

class SharpScaler {
  public:
    // The source size and where it goes; the output is layout.dest.w x layout.dest.h.
    void Configure(int sourceWidth, int sourceHeight, const Layout& layout);
    int width() const { return static_cast<int>(columns_.size()); }
    int height() const { return static_cast<int>(rows_.size()); }

    // Redoes the output rows that source rows [first, last] reach, from `source` (width x
    // height pixels, 0x00RRGGBB) into `out` (width() pixels a row). Gives the output rows done;
    // none (outFirst > outLast) when the change reaches none.
    void Scale(const uint32_t* source, uint32_t* out, int first, int last, int& outFirst,
               int& outLast) const;

  private:
    // An output dot: source dots a and b mixed, b weighing `weight` of 256.
    struct Tap {
        int a = 0, b = 0;
        uint32_t weight = 0;
    };
    static std::vector<Tap> Taps(int source, int repeat, int dest, bool smooth);
    void ScaleRow(const uint32_t* sourceRow, uint32_t* out) const;

    int sourceWidth_ = 0;
    std::vector<Tap> columns_, rows_;
    mutable std::vector<uint32_t> lineA_, lineB_;
};

}  // namespace platform::screen
