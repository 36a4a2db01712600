#include "loader/loader.h"

#include <string_view>

#include "common/palette_fade.h"
#include "common/screen_file.h"
#include "common/title_screen.h"
#include "platform/dos/console.h"

namespace {

// The credits, written from the top left in the colours the console found at start.
constexpr std::string_view kCredits[] = {
    "    .oOo. Velmora - vLM .oOo.",
    ".oOo. vLM WHQ HOLLOWMERE (555)555-0187 .oOo.",
    "     .oOo. Loader By Marrowfenlake vLM .oOo.",
    // The short name in outlined capitals: V, L and M sharing their bars.
    "             ______ ______ ______",
    "            | |  | |  |   |  ||  |",
    "            | |  | |  |   | |  | |",
    "            |  ||  |  |___| |  | |",
    "            |______|______|_|  |_|",
};

// The loader's own state: the text palette as the title screen left it.
struct LoaderState {
    PaletteBlock palette{};
};

}  // namespace

int LoaderMain() {
    LoaderState state;

    WriteScreenFile(TitleScreen, /*textModeBeforeClose=*/true);
    console::ClrScr();
    ReplayScreenFile();
    CapturePalette(state.palette);

    // The key stays waiting: it becomes the first input of the closing line reads.
    while (!console::KeyPressed()) {
    }
    FadePalette(state.palette, /*fadeOut=*/true, HalfRounding::ToEven);
    FadePalette(state.palette, /*fadeOut=*/false, HalfRounding::ToEven);

    SetTextMode80x25();
    console::ClrScr();
    for (std::string_view line : kCredits) console::WriteLn(line);
    DeleteScreenFile();

    console::ReadLine();
    console::ReadLine();
    return 0;
}
