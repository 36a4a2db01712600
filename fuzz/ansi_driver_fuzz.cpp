// The ANSI driver behind int 29h, with its parser: any bytes written to the console draw on the
// screen and never take the cursor off it, switch the video mode, the page, or type a key. The
// first byte of the input picks the screen: 80x25 text, 80x50 text, or EGA graphics.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/dos/ansi.h"
#include "platform/machine/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    using namespace platform;
    Machine pc{HeadlessOptions{}};
    MachineScope scope{pc};
    int rows = 25;
    uint8_t mode = vmode::kText80x25;
    switch (data[0] % 3) {
        case 1:
            bios::LoadFont8x8();
            rows = 50;
            break;
        case 2:
            mode = vmode::kEga640x200;
            bios::SetMode(mode);
            break;
        default:
            break;
    }
    for (size_t i = 1; i < size; ++i) {
        dos::FastConsoleOutput(data[i]);
        const auto& cursor = pc.video.cursor[0];
        if (cursor.row >= rows || cursor.column >= 80) std::abort();
    }
    if (bios::GetMode() != mode || pc.video.activePage != 0 || !pc.keyboard.Empty()) std::abort();
    return 0;
}
