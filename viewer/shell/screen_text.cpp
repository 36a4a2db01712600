#include "viewer/shell/screen_text.h"

#include <algorithm>

#include "platform/hardware/video.h"
#include "platform/machine/types.h"

void PutText(int column, int row, std::string_view text, uint8_t attr, int width) {
    if (row < 1 || row > platform::kTextRows || column < 1 || column > platform::kTextColumns)
        return;
    const int room = std::min(width, platform::kTextColumns - column + 1);
    const int count = std::min(room, static_cast<int>(text.size()));
    auto cells = vram::Text();
    for (int i = 0; i < count; ++i) {
        const size_t at = ((row - 1) * platform::kTextColumns + column - 1 + i) * 2;
        cells[at] = static_cast<uint8_t>(text[i]);
        cells[at + 1] = attr;
    }
}
