// For bench/viewer_pictures.py: one GIF file decoded ROUNDS times by the viewer's decoder into the
// headless graphics layer (open, header, graphics start, colour table, every pixel drawn, the end
// of drawing), and by giflib's DGifSlurp, taking turns, in one process. Prints one line a round:
// our microseconds and giflib's, so that the caller takes medians and ratios of the same rounds.
//     gif_decode_timing FILE ROUNDS
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/machine/machine.h"
#include "viewer/content/decoders.h"
#include "viewer/shell/driver_file.h"
#include "viewer/shell/viewer_state.h"

namespace {

using Clock = std::chrono::steady_clock;

double MicrosSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

bool Giflib(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return false;
    const bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1;
    DGifCloseFile(gif, &error);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gif_decode_timing FILE ROUNDS\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path source = fs::absolute(argv[1]);
    const int rounds = std::max(1, std::atoi(argv[2]));
    // A folder beside the file, for the picture under a DOS name and the driver file.
    std::string pattern = (source.parent_path() / "gif_run_XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path folder = pattern;
    fs::copy_file(source, folder / "BENCH.GIF");
    fs::current_path(folder);

    int status = 0;
    {
        platform::Machine pc{platform::HeadlessOptions{}};
        platform::MachineScope scope{pc};
        // Nobody types: the keyboard flush at the end of drawing finds nothing, without end.
        pc.keyFeed = nullptr;
        ViewerState state;
        ViewerScope viewer{state};
        state.startDirectory = dos::CurrentDirectory();
        WriteDriverFile();
        for (int round = 0; round < rounds && status == 0; ++round) {
            auto start = Clock::now();
            const uint8_t shown = DecodeGif("BENCH.GIF", state.driverDirectory, kAutomaticMode);
            const double ours = MicrosSince(start);
            const bool drawn = shown == 0 && pc.graphics.active;
            bios::SetMode(platform::vmode::kText80x25);
            start = Clock::now();
            const bool slurped = Giflib(source.string());
            const double theirs = MicrosSince(start);
            if (!drawn || !slurped) {
                std::fprintf(stderr, "gif_decode_timing: %s does not decode (ours %d, giflib %d)\n",
                             source.c_str(), shown, slurped);
                status = 1;
                break;
            }
            std::printf("%.1f %.1f\n", ours, theirs);
        }
        DeleteDriverFile();
    }
    fs::current_path("/");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}
