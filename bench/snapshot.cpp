// What a snap costs, render and PNG encoding and the file written: the title screen in text mode
// (720x400), and a 1024x768 and a 320x200 picture of 256 colours.
#include "platform/display/snapshot.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/title_screen.h"
#include "platform/machine/machine.h"

namespace {

namespace fs = std::filesystem;

// A scratch file for the snaps, removed at the end.
struct ScratchFile {
    fs::path path =
        fs::temp_directory_path() / ("vlm_bench_snap_" + std::to_string(getpid()) + ".png");
    ~ScratchFile() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

void Snap(benchmark::State& state, platform::Machine& pc) {
    ScratchFile file;
    std::string error;
    for (auto _ : state) {
        if (!platform::WriteSnap(pc, file.path.string(), &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(file.path));
}

void TitleScreen(benchmark::State& state) {
    platform::Machine pc(platform::HeadlessOptions{});
    platform::MachineScope scope(pc);
    for (std::string_view line : ::TitleScreen) {
        for (char ch : line) dos::FastConsoleOutput(static_cast<uint8_t>(ch));
        dos::FastConsoleOutput('\r');
        dos::FastConsoleOutput('\n');
    }
    Snap(state, pc);
}
BENCHMARK(TitleScreen)->Unit(benchmark::kMillisecond);

// Every cell of the text screen a character in colour: the most a text snap has to hold.
void FullTextScreen(benchmark::State& state) {
    platform::Machine pc(platform::HeadlessOptions{});
    platform::MachineScope scope(pc);
    for (int i = 0; i < 80 * 25; ++i)
        pc.video.PutCell(i / 80, i % 80,
                         {static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i * 7)});
    Snap(state, pc);
}
BENCHMARK(FullTextScreen)->Unit(benchmark::kMillisecond);

// A picture as demos draw them: smooth bands of a 256-colour palette with a few hard edges.
void Picture(benchmark::State& state) {
    platform::Machine pc(platform::HeadlessOptions{});
    platform::MachineScope scope(pc);
    bios::SetMode(static_cast<uint8_t>(state.range(0)));
    const int width = pc.video.info.width, height = pc.video.info.height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = x * 8.0 / width, v = y * 8.0 / height;
            const double plasma = std::sin(u) + std::sin(v * 1.3) + std::sin((u + v) * 0.7);
            uint8_t colour = static_cast<uint8_t>((plasma + 3) * 42);
            if ((x / 64 + y / 64) % 5 == 0) colour = static_cast<uint8_t>(x ^ y);
            pc.video.pixels[static_cast<size_t>(y) * width + x] = colour;
        }
    for (int i = 0; i < 256; ++i)
        pc.dac.Set(i, {uint8_t(i / 4), uint8_t(63 - i / 4), uint8_t(i % 64)});
    Snap(state, pc);
}
BENCHMARK(Picture)
    ->Arg(platform::vmode::kSvga1024x768)
    ->Arg(platform::vmode::kVga320x200)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
