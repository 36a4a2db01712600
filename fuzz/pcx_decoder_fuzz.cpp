// The PCX decoder on any file: it returns 0 (shown) or 2 (not taken), never ends the program,
// and afterwards holds nothing of the heap but the graphics driver, which the way back to text
// gives back too. The input is the picture file, shown as the PCX frame shows it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/video_mode.h"
#include "fuzz/scratch_folder.h"
#include "platform/machine/machine.h"
#include "viewer/content/decoders.h"
#include "viewer/shell/driver_file.h"
#include "viewer/shell/viewer_state.h"

namespace {

// A folder of the run's own for the picture and the driver file, its name an 8.3 name of its own
// (a long one's alias could change while other folders come and go beside it).
struct FuzzFolder {
    std::filesystem::path path;
    FuzzFolder() {
        std::string pattern = vlmfuzz::ScratchFolder::TemporaryRoot() + "/vpXXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~FuzzFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// The folder is the current directory for one input, where the machine starts; the fuzzer's own
// corpus paths are relative to the directory it was started in, which comes back afterwards.
struct InFolder {
    std::filesystem::path previous = std::filesystem::current_path();
    explicit InFolder(const FuzzFolder& folder) { std::filesystem::current_path(folder.path); }
    ~InFolder() { std::filesystem::current_path(previous); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzFolder folder;
    {
        std::ofstream picture(folder.path / "FUZZ.PCX", std::ios::binary | std::ios::trunc);
        picture.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!picture) std::abort();
    }
    InFolder inFolder{folder};
    using namespace platform;
    Machine pc{HeadlessOptions{}};
    MachineScope scope{pc};
    ViewerState state;
    ViewerScope viewer{state};
    state.startDirectory = dos::CurrentDirectory();
    WriteDriverFile();

    const uint8_t status = DecodePcx("FUZZ.PCX", state.driverDirectory, kAutomaticMode);
    if (status != 0 && status != 2) std::abort();
    if (state.pcxDecoder.status != status) std::abort();
    // The reader's block and the palette's are back; only the driver stays while graphics is on.
    if (pc.heap.used() != pc.graphics.driverImage.size()) std::abort();
    bios::SetMode(vmode::kText80x25);
    if (pc.heap.used() != 0) std::abort();
    return 0;
}
