// A new listing in the viewer, on the real clock: a folder of 255 art files with SAUCE records,
// from the key to the redrawn list (the interpreter's run, reading "temp.$$$", 255 records, the
// browser drawn), against the interpreter's run alone. Goal: under 30 ms.
//
// Then a folder of 10,000 art files (255 of them listed), with 8.3 names and with long host
// names: the viewer's new listing against `command /C DIR` run on its own as a user runs it, the
// two taken in turn, each round timed on both sides. Goal: the listing within 1.2 times DIR.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "viewer/shell/browser.h"
#include "viewer/shell/file_list.h"
#include "viewer/shell/sauce.h"
#include "viewer/shell/screens.h"
#include "viewer/shell/status_bar.h"
#include "viewer/shell/viewer_state.h"

namespace {

// A file of a few KB with its record after the end-of-file mark.
void WriteArt(const std::string& path, int number) {
    std::string record = "SAUCE00";
    std::string title = "Bench piece number " + std::to_string(number);
    title.resize(35, ' ');
    std::string author = "Fernwick";
    author.resize(20, ' ');
    record += title + author;
    record.resize(128, '\0');
    std::ofstream(path, std::ios::binary) << std::string(4000, 'x') << '\x1A' << record;
}

std::string MakeArtFolder() {
    char pattern[] = "/tmp/vlm-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    for (int i = 1; i <= 255; ++i)
        WriteArt(std::string(pattern) + "/ART" + std::to_string(i) + ".ANS", i);
    return pattern;
}

// 10,000 pieces, named as a BBS file area names them or as a download folder does.
enum class Names { Short, Long };
std::string MakeBigArtFolder(Names names) {
    char pattern[] = "/tmp/vlm-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    for (int i = 1; i <= 10'000; ++i) {
        const std::string number = std::to_string(100'000 + i).substr(1);
        const std::string name = names == Names::Short
                                     ? "ART" + number + ".ANS"
                                     : "Fernwick - Harbour lights, part " + number + ".ans";
        WriteArt(std::string(pattern) + "/" + name, i);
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
    explicit Folder(std::string made) : path(std::move(made)) {}
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

Folder& ArtFolder() {
    static Folder folder(MakeArtFolder());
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

// The interpreter built beside this program.
std::string CommandProgram() {
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) std::abort();
    std::string path(exe, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + "command";
}

// `command /C DIR /B /A:-D-S-H *.* >TEMP.$$$` in the folder, and its listing file removed, as a
// user at a host shell would run it: nothing of the viewer's machine takes part.
void RunDirAlone(const std::string& folder) {
    static const std::string program = CommandProgram();
    std::vector<std::string> words = {program, "/C", "DIR", "/B", "/A:-D-S-H", "*.*", ">TEMP.$$$"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    std::filesystem::remove(folder + "/TEMP.$$$");
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Each round: the viewer's new listing, then DIR alone. The reported time is the listing's; the
// counters give both sides' median, min and max (ms) and the ratio of the medians.
void BigFolder(benchmark::State& bench, Names names) {
    Folder folder(MakeBigArtFolder(names));
    Viewer viewer(folder.path);
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // The viewer has looked at its folder before its first listing (it wrote its driver there).
    viewer.state.fileCount = ReadFileList(viewer.state.fileMask);
    RunDirAlone(folder.path);
    std::vector<double> listing, dir;
    for (auto _ : bench) {
        const auto start = Clock::now();
        DrawBrowserScreen();
        ShowStatus();
        viewer.state.fileCount = ReadFileList(viewer.state.fileMask);
        ReadDescriptions();
        DrawList(BrowserPosition{});
        const auto listed = Clock::now();
        bench.PauseTiming();
        const auto dirStart = Clock::now();
        RunDirAlone(folder.path);
        dir.push_back(ms(Clock::now() - dirStart));
        listing.push_back(ms(listed - start));
        bench.ResumeTiming();
    }
    if (viewer.state.fileCount != 255) bench.SkipWithError("not 255 files listed");
    if (listing.empty()) return;
    bench.counters["listing_med"] = Median(listing);
    bench.counters["listing_min"] = *std::min_element(listing.begin(), listing.end());
    bench.counters["listing_max"] = *std::max_element(listing.begin(), listing.end());
    bench.counters["dir_med"] = Median(dir);
    bench.counters["dir_min"] = *std::min_element(dir.begin(), dir.end());
    bench.counters["dir_max"] = *std::max_element(dir.begin(), dir.end());
    bench.counters["ratio"] = Median(listing) / Median(dir);
}
BENCHMARK_CAPTURE(BigFolder, 10000_files, Names::Short)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(31);
BENCHMARK_CAPTURE(BigFolder, 10000_long_names, Names::Long)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(31);

}  // namespace

BENCHMARK_MAIN();
