// How long a frame of the emulated display takes to render: the window presents up to 70 a second
// and snaps render one each.
#include <benchmark/benchmark.h>

#include "platform/machine/machine.h"
#include "platform/display/render.h"

namespace {

// Fills the screen row by row with varied cells. At 80 columns, i = 81 lands on row 1, column 1,
// with the bytes 29 (1053 mod 256) and 55 (567 mod 256).
void FillText(platform::Machine& pc) {
    for (int i = 0; i < pc.video.info.columns * pc.video.info.rows; ++i)
        pc.video.PutCell(i / pc.video.info.columns, i % pc.video.info.columns,
                         {static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i * 7)});
}

void Text80x25(benchmark::State& state) {
    platform::Machine pc(platform::HeadlessOptions{});
    platform::MachineScope scope(pc);
    FillText(pc);
    platform::RenderOptions options;
    options.showCursor = true;
    for (auto _ : state) benchmark::DoNotOptimize(platform::Render(pc, options));
    // Items are pixels, so the reported rate is pixels per second: 288,000 for each frame here.
    state.SetItemsProcessed(state.iterations() * 720 * 400);
}
BENCHMARK(Text80x25)->Unit(benchmark::kMicrosecond);

void Text80x50(benchmark::State& state) {
    platform::Machine pc(platform::HeadlessOptions{});
    platform::MachineScope scope(pc);
    // The font comes before the fill, since FillText takes its columns and rows from the current
    // video state.
    bios::LoadFont8x8();
    FillText(pc);
    for (auto _ : state) benchmark::DoNotOptimize(platform::Render(pc));
    state.SetItemsProcessed(state.iterations() * 640 * 400);
}
BENCHMARK(Text80x50)->Unit(benchmark::kMicrosecond);

void Graphics(benchmark::State& state) {
    platform::Machine pc(platform::HeadlessOptions{});
    platform::MachineScope scope(pc);
    // The mode must be set before the fill, which runs over the pixel buffer as it then stands.
    bios::SetMode(static_cast<uint8_t>(state.range(0)));
    // 31 is odd, so the stored byte runs through all 256 values before it repeats.
    for (size_t i = 0; i < pc.video.pixels.size(); ++i)
        pc.video.pixels[i] = static_cast<uint8_t>(i * 31);
    for (auto _ : state) benchmark::DoNotOptimize(platform::Render(pc));
    // The modes differ in size, so the count comes from the buffer instead of a constant.
    state.SetItemsProcessed(state.iterations() * pc.video.pixels.size());
}
BENCHMARK(Graphics)
    ->Arg(platform::vmode::kVga320x200)
    ->Arg(platform::vmode::kEga640x200)
    ->Arg(platform::vmode::kSvga1024x768)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
