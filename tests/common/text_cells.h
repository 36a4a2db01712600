// The colour text screen of a machine as a test reads it: rows and columns from 1.
#pragma once
#include <cstdint>
#include <string>

#include "platform/machine/machine.h"

namespace vlmtest {

// Row `row` as its character bytes.
inline std::string ScreenRow(const platform::Machine& pc, int row) {
    std::string text;
    for (int c = 0; c < 80; ++c)
        text += static_cast<char>(pc.video.textMemory[((row - 1) * 80 + c) * 2]);
    return text;
}

inline uint8_t ScreenAttr(const platform::Machine& pc, int column, int row) {
    return pc.video.textMemory[((row - 1) * 80 + column - 1) * 2 + 1];
}

}  // namespace vlmtest
