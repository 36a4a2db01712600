/*
 * Resamples a picture in two passes driven by lookup tables. Configure works out which source dots
 * feed each output column and row, and with what weight, so it has to run before Scale. Scale
 * stretches source rows sideways into two line buffers and blends those vertically. It writes
 * these shared buffers although it is const, so calls on one object must not overlap.
 */
#include "platform/host/sdl/sharp_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::screen {

namespace {

// Takes a weight from 0 to 256; the two factors sum to 256, so full red still fits in 32 bits and
// the top byte comes out zero.
inline uint32_t Mix(uint32_t p, uint32_t q, uint32_t weight) {
    const uint32_t keep = 256 - weight;
    // Rounded; red and blue share one multiply without carrying into each other.
    uint32_t redBlue = ((p & 0xFF00FF) * keep + (q & 0xFF00FF) * weight + 0x800080) >> 8;
    uint32_t green = ((p & 0x00FF00) * keep + (q & 0x00FF00) * weight + 0x008000) >> 8;
    return (redBlue & 0xFF00FF) | (green & 0x00FF00);
}

}  // namespace

// When dest is positive, source and repeat must be at least 1; otherwise the table is empty.
std::vector<SharpScaler::Tap> SharpScaler::Taps(int source, int repeat, int dest, bool smooth) {
    std::vector<Tap> taps(static_cast<size_t>(std::max(dest, 0)));
    const int repeated = source * repeat;
    for (int i = 0; i < dest; ++i) {
        Tap& tap = taps[i];
        if (!smooth) {
            tap.a = tap.b = std::min(i / repeat, source - 1);
            continue;
        }
        // The centre of output dot i in the repeated picture, then linear between its dots.
        double u = (i + 0.5) * repeated / dest - 0.5;
        u = std::clamp(u, 0.0, static_cast<double>(repeated - 1));
        int j = static_cast<int>(u);
        int next = std::min(j + 1, repeated - 1);
        // With 2 dots repeated twice onto 3, output 1 has u = 1.5: j = 1 and next = 2 lie in dots
        // 0 and 1, weight 128.
        tap.a = j / repeat;
        tap.b = next / repeat;
        tap.weight = tap.a == tap.b ? 0 : static_cast<uint32_t>(std::lround((u - j) * 256));
        // A leftover b would make Scale redo this row for a source row that adds nothing to it.
        if (tap.weight == 0) tap.b = tap.a;
        if (tap.weight >= 256) tap.a = tap.b, tap.weight = 0;
    }
    return taps;
}

void SharpScaler::Configure(int sourceWidth, int sourceHeight, const Layout& layout) {
    sourceWidth_ = sourceWidth;
    columns_ = Taps(sourceWidth, layout.repeatX, layout.dest.w, layout.smooth);
    rows_ = Taps(sourceHeight, layout.repeatY, layout.dest.h, layout.smooth);
    lineA_.resize(columns_.size());
    lineB_.resize(columns_.size());
}

void SharpScaler::ScaleRow(const uint32_t* sourceRow, uint32_t* out) const {
    for (size_t x = 0; x < columns_.size(); ++x) {
        const Tap& tap = columns_[x];
        out[x] =
            tap.weight ? Mix(sourceRow[tap.a], sourceRow[tap.b], tap.weight) : sourceRow[tap.a];
    }
}

void SharpScaler::Scale(const uint32_t* source, uint32_t* out, int first, int last, int& outFirst,
                        int& outLast) const {
    outFirst = height();
    outLast = -1;
    const size_t width = columns_.size();
    // Forgotten between calls, since the source pixels may have changed.
    int lineARow = -1, lineBRow = -1;  // the source rows scaled into the two lines
    for (int y = 0; y < height(); ++y) {
        const Tap& tap = rows_[y];
        if (std::max(tap.a, tap.b) < first || std::min(tap.a, tap.b) > last) continue;
        outFirst = std::min(outFirst, y);
        outLast = y;
        if (lineARow != tap.a) {
            // After taps (0, 1) comes (1, 2): the swap keeps row 1, and only row 2 is scaled.
            if (lineBRow == tap.a)
                std::swap(lineA_, lineB_), std::swap(lineARow, lineBRow);
            else
                ScaleRow(source + static_cast<size_t>(tap.a) * sourceWidth_, lineA_.data());
            lineARow = tap.a;
        }
        uint32_t* row = out + static_cast<size_t>(y) * width;
        if (!tap.weight) {
            std::memcpy(row, lineA_.data(), width * sizeof(uint32_t));
            continue;
        }
        if (lineBRow != tap.b) {
            ScaleRow(source + static_cast<size_t>(tap.b) * sourceWidth_, lineB_.data());
            lineBRow = tap.b;
        }
        for (size_t x = 0; x < width; ++x) row[x] = Mix(lineA_[x], lineB_[x], tap.weight);
    }
}

}  // namespace platform::screen
