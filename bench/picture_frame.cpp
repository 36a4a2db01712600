// What a decoder's per-pixel and per-byte calls cost on the headless machine: set pixel over a
// 1024x768 screen, the Esc test (a port-60h read on the virtual clock), and the read buffer over
// a 1 MB picture file; beside them a plain store into the same memory, to show what the calls
// add.
#include "viewer/content/picture_frame.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/bgi/driver_image.h"
#include "platform/bgi/graphics.h"
#include "platform/dos/dosfs.h"
#include "platform/machine/machine.h"

namespace {

namespace fs = std::filesystem;

struct ScratchFolder {
    fs::path path = fs::temp_directory_path() / ("vlm_bench_frame_" + std::to_string(getpid()));
    ScratchFolder() { fs::create_directories(path); }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path / name, std::ios::binary) << bytes;
        std::string dos;
        dosfs::ToDos((path / name).string(), dos);
        return dos;
    }
};

int16_t Mode1024() {
    return 4;
}

// A machine in 1024x768 through the driver file.
struct PictureMachine {
    ScratchFolder folder;
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope{pc};
    bool on = false;
    PictureMachine() {
        const bgi::DriverImage& image = bgi::Svga256Driver();
        folder.Write("SVGA256.BGI", std::string(image.begin(), image.end()));
        std::string directory;
        dosfs::ToDos(folder.path.string(), directory);
        bgi::InstallUserDriver("svga256", Mode1024);
        int16_t driver = bgi::kDetect, mode = 0;
        bgi::InitGraph(driver, mode, directory);
        on = bgi::GraphResult() == bgi::kOk;
    }
};

void PutPixelScreen(benchmark::State& state) {
    PictureMachine run;
    if (!run.on) return state.SkipWithError("graphics did not start");
    uint8_t colour = 0;
    for (auto _ : state) {
        for (int32_t y = 0; y < 768; ++y)
            for (int32_t x = 0; x < 1024; ++x) bgi::PutPixel(x, y, colour++);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 768);
}
BENCHMARK(PutPixelScreen)->Unit(benchmark::kMillisecond);

void PlainStoreScreen(benchmark::State& state) {
    PictureMachine run;
    uint8_t colour = 0;
    for (auto _ : state) {
        uint8_t* pixels = run.pc.video.pixels.data();
        for (size_t y = 0; y < 768; ++y)
            for (size_t x = 0; x < 1024; ++x) pixels[y * 1024 + x] = colour++;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 768);
}
BENCHMARK(PlainStoreScreen)->Unit(benchmark::kMillisecond);

void EscTest(benchmark::State& state) {
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope{pc};
    int held = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100'000; ++i) held += EscHeld();
        benchmark::DoNotOptimize(held);
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(EscTest)->Unit(benchmark::kMillisecond);

void ReadBuffer(benchmark::State& state) {
    PictureMachine run;
    constexpr size_t kBytes = 1 << 20;
    const std::string name = run.folder.Write("PIC.DAT", std::string(kBytes, '\x5A'));
    for (auto _ : state) {
        dos::File file;
        if (dos::Open(name, dos::OpenMode::Read, file) != platform::IoError::None)
            return state.SkipWithError("cannot open the picture file");
        PictureReader reader;
        reader.Start(file, kBytes);
        uint8_t byte = 0;
        unsigned sum = 0;
        while (reader.NextPictureByte(byte)) sum += byte;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(ReadBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
