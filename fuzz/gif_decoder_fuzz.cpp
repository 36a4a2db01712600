// The GIF decoder on any file: it returns one of its statuses, closes the file, and gives back
// every heap block it took; what graphics took goes with the mode set back to text.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/scratch_folder.h"
#include "platform/bgi/driver_image.h"
#include "platform/dos/dosfs.h"
#include "platform/machine/machine.h"
#include "viewer/content/decoders.h"
#include "viewer/shell/viewer_state.h"

namespace {

// A folder of the run's own with the graphics driver in it, removed when the run ends.
struct Folder {
    std::string host, dos;
    Folder() {
        std::string pattern = vlmfuzz::ScratchFolder::TemporaryRoot() + "/vlm_fuzz_gif_XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        host = pattern;
        if (dosfs::ToDos(host, dos) != platform::IoError::None) std::abort();
        const bgi::DriverImage& image = bgi::Svga256Driver();
        std::ofstream(host + "/SVGA256.BGI", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(host, ignored);
    }
};

size_t OpenDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Folder folder;
    std::ofstream(folder.host + "/FUZZ.GIF", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const size_t descriptors = OpenDescriptors();
    {
        platform::Machine pc{platform::HeadlessOptions{}};
        platform::MachineScope scope{pc};
        ViewerState state;
        ViewerScope viewer{state};
        if (dos::ChangeDirectory(folder.dos) != platform::IoError::None) std::abort();
        state.startDirectory = state.driverDirectory = folder.dos;
        const uint8_t status = DecodeGif("FUZZ.GIF", state.driverDirectory, kAutomaticMode);
        if (status > 5 || status == 3) std::abort();
        if (pc.heap.used() != (pc.graphics.active ? bgi::kDriverFileBytes : 0)) std::abort();
        bios::SetMode(platform::vmode::kText80x25);
        if (pc.heap.used() != 0) std::abort();
    }
    if (OpenDescriptors() != descriptors) std::abort();
    return 0;
}
