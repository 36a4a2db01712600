// For bench/pcx_vs_pillow.sh: shows one PCX file RUNS times through DecodePcx on a headless
// machine (open, header, graphics start, palette, decoding and drawing, the end of drawing) and
// prints the median microseconds of one picture, what one picture allocated in all and the most it
// held at once (the machine's video memory is there before, and not counted), and the median
// microseconds of the same file without its rows (Ymin set past Ymax): what the frame costs.
//     pcx_decode_timing FILE RUNS
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "common/video_mode.h"
#include "platform/machine/machine.h"
#include "viewer/content/decoders.h"
#include "viewer/shell/driver_file.h"
#include "viewer/shell/viewer_state.h"

namespace {

// What operator new handed out, counted while `counting` is on.
struct Allocations {
    bool counting = false;
    size_t total = 0, live = 0, peak = 0;
};
Allocations allocations;

}  // namespace

// Every block carries its size in front, so that delete can count it back.
void* operator new(size_t bytes) {
    void* block = std::malloc(bytes + sizeof(std::max_align_t));
    if (!block) throw std::bad_alloc();
    *static_cast<size_t*>(block) = bytes;
    if (allocations.counting) {
        allocations.total += bytes;
        allocations.live += bytes;
        allocations.peak = std::max(allocations.peak, allocations.live);
    }
    return static_cast<char*>(block) + sizeof(std::max_align_t);
}
void operator delete(void* pointer) noexcept {
    if (!pointer) return;
    void* block = static_cast<char*>(pointer) - sizeof(std::max_align_t);
    if (allocations.counting)
        allocations.live -= std::min(allocations.live, *static_cast<size_t*>(block));
    std::free(block);
}
void* operator new[](size_t bytes) {
    return operator new(bytes);
}
void operator delete[](void* pointer) noexcept {
    operator delete(pointer);
}
void operator delete(void* pointer, size_t) noexcept {
    operator delete(pointer);
}
void operator delete[](void* pointer, size_t) noexcept {
    operator delete(pointer);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pcx_decode_timing FILE RUNS\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path source = fs::absolute(argv[1]);
    const int runs = std::max(1, std::atoi(argv[2]));
    // A folder beside the file, for the picture and the driver file.
    std::string pattern = (source.parent_path() / "run_XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path folder = pattern;
    fs::copy_file(source, folder / "BENCH.PCX");
    // The same file with Ymin past Ymax: everything but the rows, in the same mode.
    fs::copy_file(source, folder / "NOROWS.PCX");
    {
        std::fstream noRows(folder / "NOROWS.PCX", std::ios::binary | std::ios::in | std::ios::out);
        noRows.seekp(6);
        noRows.write("\xFF\xFF", 2);
    }
    fs::current_path(folder);

    int status = 0;
    {
        platform::Machine pc{platform::HeadlessOptions{}};
        platform::MachineScope scope{pc};
        ViewerState state;
        ViewerScope viewer{state};
        state.startDirectory = dos::CurrentDirectory();
        WriteDriverFile();

        std::vector<double> micros, noRowsMicros;
        size_t total = 0, peak = 0;
        for (int run = 0; run < runs; ++run) {
            const auto noRowsStart = std::chrono::steady_clock::now();
            DecodePcx("NOROWS.PCX", state.driverDirectory, kAutomaticMode);
            noRowsMicros.push_back(std::chrono::duration<double, std::micro>(
                                       std::chrono::steady_clock::now() - noRowsStart)
                                       .count());
            bios::SetMode(platform::vmode::kText80x25);

            allocations = {};
            allocations.counting = true;
            const auto start = std::chrono::steady_clock::now();
            const uint8_t shown = DecodePcx("BENCH.PCX", state.driverDirectory, kAutomaticMode);
            const auto end = std::chrono::steady_clock::now();
            allocations.counting = false;
            if (shown != 0) {
                std::fprintf(stderr, "pcx_decode_timing: status %d\n", shown);
                status = 1;
                break;
            }
            micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
            total = allocations.total;
            peak = allocations.peak;
            bios::SetMode(platform::vmode::kText80x25);
        }
        if (status == 0) {
            std::sort(micros.begin(), micros.end());
            std::sort(noRowsMicros.begin(), noRowsMicros.end());
            std::printf("%.1f %zu %zu %.1f\n", micros[micros.size() / 2], total, peak,
                        noRowsMicros[noRowsMicros.size() / 2]);
        }
        DeleteDriverFile();
    }
    fs::current_path("/");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}
