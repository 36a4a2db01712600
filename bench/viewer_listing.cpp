// A new listing in the viewer, on the real clock: a folder of 255 art files with SAUCE records,
// from the key to the redrawn list (the interpreter's run, reading "temp.$$$", 255 records, the
// browser drawn), against the interpreter's run alone. Goal: under 30 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machine/machine.h"
#include "viewer/shell/browser.h"
#include "viewer/shell/file_list.h"
#include "viewer/shell/sauce.h"
#include "viewer/shell/screens.h"
#include "viewer/shell/status_bar.h"
#include "viewer/shell/viewer_state.h"

namespace {

// 255 files of a few KB, each with its record after the end-of-file mark.
std::string MakeArtFolder() {
    char pattern[] = "/tmp/vlm-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    for (int i = 1; i <= 255; ++i) {
        std::string record = "SAUCE00";
        std::string title = "Bench piece number " + std::to_string(i);
        title.resize(35, ' ');
        std::string author = "Fernwick";
        author.resize(20, ' ');
        record += title + author;
        record.resize(128, '\0');
        std::ofstream(std::string(pattern) + "/ART" + std::to_string(i) + ".ANS", std::ios::binary)
            << std::string(4000, 'x') << '\x1A' << record;
    }
    return pattern;
}

// The machine and the viewer's state, in the folder, on the real clock.
struct Viewer {
    explicit Viewer(const std::string& folder)
        : machine(Options(folder)), scope(machine), viewerScope(state) {
        state.fileListBlock = heap::Allocate(kFileListBytes);
        state.startDirectory = state.browsePath = dos::CurrentDirectory();
        state.fileMask = "*.*";
    }
    static platform::MachineOptions Options(const std::string& folder) {
        if (chdir(folder.c_str()) != 0) std::abort();
        platform::HeadlessOptions options;
        options.clock = platform::ClockKind::Real;
        return options;
    }
    platform::Machine machine;
    platform::MachineScope scope;
    ViewerState state;
    ViewerScope viewerScope;
};

struct Folder {
    Folder() : path(MakeArtFolder()) {}
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

Folder& ArtFolder() {
    static Folder folder;
    return folder;
}

void NewListing(benchmark::State& bench) {
    Viewer viewer(ArtFolder().path);
    for (auto _ : bench) {
        DrawBrowserScreen();
        ShowStatus();
        viewer.state.fileCount = ReadFileList(viewer.state.fileMask);
        ReadDescriptions();
        DrawList(BrowserPosition{});
    }
    if (viewer.state.fileCount != 255) bench.SkipWithError("not 255 files listed");
}
BENCHMARK(NewListing)->Unit(benchmark::kMillisecond)->UseRealTime();

void InterpreterAlone(benchmark::State& bench) {
    Viewer viewer(ArtFolder().path);
    for (auto _ : bench) {
        const std::string listing = ListDirectory("*.*");
        dos::Delete(listing);
    }
}
BENCHMARK(InterpreterAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
