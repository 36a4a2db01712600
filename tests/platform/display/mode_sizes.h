// The display size of every mode as a monitor shows it: shared by the renderer's and the snaps'
// tests, which must agree.
#pragma once
#include <array>
#include <cstdint>

#include "platform/hardware/video.h"

namespace platform::test {

struct ModeSize {
    uint8_t mode;
    bool font8x8;
    int width, height;
};

inline constexpr std::array<ModeSize, 9> kModeSizes = {{
    {vmode::kText80x25, false, 720, 400},
    {vmode::kText80x25, true, 640, 400},
    {vmode::kEga640x200, false, 640, 200},
    {vmode::kVga320x200, false, 320, 200},
    {vmode::kSvga640x350, false, 640, 350},
    {vmode::kSvga640x400, false, 640, 400},
    {vmode::kSvga640x480, false, 640, 480},
    {vmode::kSvga800x600, false, 800, 600},
    {vmode::kSvga1024x768, false, 1024, 768},
}};

}  // namespace platform::test
