// What the terminal front end pays to present: building the cells of a screen, finding what
// changed, and the bytes a full redraw takes.
#include <benchmark/benchmark.h>

#include "platform/host/tty/painter.h"
#include "platform/host/tty/screen_cells.h"
#include "platform/machine/machine.h"

namespace {

using platform::tty::ColourDepth;
using platform::tty::Painter;
using platform::tty::TermScreen;

// A screen where every cell differs from the other phase's: the worst case for a redraw.
TermScreen Busy(int phase) {
    TermScreen screen(25, 80);
    for (int i = 0; i < 25 * 80; ++i) {
        auto& cell = screen.cells[i];
        cell.ch = static_cast<char32_t>(0x2500 + (i + phase) % 128);
        cell.fg = static_cast<uint32_t>((i * 2654435761u + phase) & 0xFFFFFF);
        cell.bg = static_cast<uint32_t>((i * 40503u + 7 * phase) & 0xFFFFFF);
    }
    return screen;
}

void PaintEveryCell(benchmark::State& state) {
    Painter painter(static_cast<ColourDepth>(state.range(0)));
    const TermScreen screens[2] = {Busy(0), Busy(1)};
    std::string out;
    size_t bytes = 0, frames = 0;
    for (auto _ : state) {
        out.clear();
        painter.Paint(screens[frames % 2], out);
        bytes += out.size();
        ++frames;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frames);
}
BENCHMARK(PaintEveryCell)
    ->Arg(static_cast<int>(ColourDepth::TrueColour))
    ->Arg(static_cast<int>(ColourDepth::Palette256));

void PaintUnchanged(benchmark::State& state) {
    Painter painter(ColourDepth::TrueColour);
    const TermScreen screen = Busy(0);
    std::string out;
    painter.Paint(screen, out);
    for (auto _ : state) {
        out.clear();
        painter.Paint(screen, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(PaintUnchanged);

void TextScreenCells(benchmark::State& state) {
    platform::Machine pc(platform::HeadlessOptions{});
    platform::MachineScope scope(pc);
    for (int i = 0; i < 4000; ++i) pc.video.textMemory[i] = static_cast<uint8_t>(i * 7);
    for (auto _ : state) benchmark::DoNotOptimize(platform::tty::TextCells(pc));
}
BENCHMARK(TextScreenCells);

void HalfBlocks640x480(benchmark::State& state) {
    platform::Machine pc(platform::HeadlessOptions{});
    platform::MachineScope scope(pc);
    bios::SetMode(platform::vmode::kSvga640x480);
    for (size_t i = 0; i < pc.video.pixels.size(); ++i)
        pc.video.pixels[i] = static_cast<uint8_t>(i * 13);
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::tty::HalfBlockCells(platform::Render(pc), 100, 30));
}
BENCHMARK(HalfBlocks640x480);

}  // namespace

BENCHMARK_MAIN();
