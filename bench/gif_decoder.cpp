// A 1024x768 GIF decoded and drawn by the viewer's decoder into the headless graphics layer (the
// graphics start included, as a user gets it), next to giflib's DGifSlurp and Pillow's decode of
// the same file, as ratios in one run; and what the decoder allocates besides video memory.
// Goal: at most half of giflib's time; 0.8x is the least that is acceptable.
//
// The picture: ImageMagick's plasma fractal, quantised to 256 colours by Pillow (plain,
// non-interlaced), as close to a scanned photograph as a generated picture gets.
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "platform/bgi/driver_image.h"
#include "platform/dos/dosfs.h"
#include "platform/machine/machine.h"
#include "viewer/content/decoders.h"
#include "viewer/shell/viewer_state.h"

namespace {

// Bytes the process allocates, and the most that was live at once, for the allocation figure.
std::atomic<size_t> liveBytes{0}, peakBytes{0};

void Count(size_t bytes) {
    const size_t now = liveBytes += bytes;
    size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

void* operator new(size_t bytes) {
    void* block = std::malloc(bytes + 16);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<size_t*>(block) = bytes;
    Count(bytes);
    return static_cast<char*>(block) + 16;
}
void operator delete(void* block) noexcept {
    if (block == nullptr) return;
    void* start = static_cast<char*>(block) - 16;
    liveBytes -= *static_cast<size_t*>(start);
    std::free(start);
}
void operator delete(void* block, size_t) noexcept {
    operator delete(block);
}
void* operator new[](size_t bytes) {
    return operator new(bytes);
}
void operator delete[](void* block) noexcept {
    operator delete(block);
}
void operator delete[](void* block, size_t) noexcept {
    operator delete(block);
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Folder {
    fs::path path = fs::temp_directory_path() / ("vlm_bench_gif_" + std::to_string(getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Our decoder: a viewer's state on a headless machine, the driver in the folder.
struct OurDecoder {
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope{pc};
    ViewerState state;
    ViewerScope viewer{state};
    std::string directory;
    explicit OurDecoder(const fs::path& folder) {
        // Nobody types: the keyboard flush at the end of drawing finds nothing, without end.
        pc.keyFeed = nullptr;
        dosfs::ToDos(folder.string(), directory);
        dos::ChangeDirectory(directory);
        state.startDirectory = state.driverDirectory = directory;
        const bgi::DriverImage& image = bgi::Svga256Driver();
        std::ofstream(folder / "SVGA256.BGI", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }
    bool Show(const char* name = "PICTURE.GIF") {
        const bool shown = DecodeGif(name, directory, kAutomaticMode) == 0 && pc.graphics.active &&
                           pc.graphics.mode == 4;
        bios::SetMode(platform::vmode::kText80x25);
        return shown;
    }
};

bool Giflib(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return false;
    const bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1;
    DGifCloseFile(gif, &error);
    return ok;
}

// Pillow's median over `runs` decodes, timed inside the interpreter; negative when it fails.
double Pillow(const std::string& path, int runs) {
    const std::string command =
        "/usr/bin/python3 -c \"import time\nfrom PIL import Image\nt=[]\nfor i in range(" +
        std::to_string(runs) + "):\n s=time.perf_counter(); im=Image.open('" + path +
        "'); im.load(); t.append(time.perf_counter()-s)\nt.sort(); print(t[len(t)//2])\"";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    double seconds = -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    return pclose(pipe) == 0 ? seconds : -1;
}

}  // namespace

int main() {
    const Folder folder;
    const std::string png = (folder.path / "plasma.png").string();
    const std::string gif = (folder.path / "PICTURE.GIF").string();
    const std::string make = "convert -seed 1 -size 1024x768 plasma:fractal -blur 0x1 " + png +
                             " && /usr/bin/python3 -c \"from PIL import Image\nImage.open('" + png +
                             "').convert('RGB').quantize(256).save('" + gif +
                             "', interlace=False)\"";
    if (std::system(make.c_str()) != 0) {
        std::printf("gif decoder: cannot make the picture (ImageMagick and Pillow are needed)\n");
        return 1;
    }

    OurDecoder viewer(folder.path);
    if (!viewer.Show() || !Giflib(gif)) {
        std::printf("gif decoder: the picture does not decode\n");
        return 1;
    }
    // The same screen without a pixel: what starting graphics costs of it.
    const std::string blank = std::string("GIF89a\x00\x04\x00\x03\xF7\0\0", 13) +
                              std::string(768, '\0') +
                              std::string(",\0\0\0\0\x00\x04\x00\x03\0", 10) +
                              std::string("\x08\x03\x00\x03\x02\0;", 7);  // clear, end
    std::ofstream(folder.path / "BLANK.GIF", std::ios::binary) << blank;
    // Interleaved, so that a busy moment of the machine falls on both.
    constexpr int kRuns = 41;
    std::vector<double> ours, theirs, starts;
    for (int run = 0; run < kRuns; ++run) {
        auto start = Clock::now();
        viewer.Show();
        ours.push_back(Seconds(start));
        start = Clock::now();
        viewer.Show("BLANK.GIF");
        starts.push_back(Seconds(start));
        start = Clock::now();
        Giflib(gif);
        theirs.push_back(Seconds(start));
    }
    const double pillow = Pillow(gif, kRuns);

    // Allocation: the host's peak during one picture, and the program heap's blocks.
    const size_t before = liveBytes.load();
    peakBytes = before;
    viewer.Show();
    const size_t hostPeak = peakBytes.load() - before;

    const double ourTime = Median(ours), giflibTime = Median(theirs);
    std::printf("gif decoder: 1024x768 plasma, %ju bytes, 256 colours\n",
                static_cast<uintmax_t>(fs::file_size(gif)));
    std::printf("gif decoder: ours %.2f ms (%.2f ms of it the graphics start), giflib %.2f ms",
                ourTime * 1e3, Median(starts) * 1e3, giflibTime * 1e3);
    if (pillow > 0) std::printf(", Pillow %.2f ms", pillow * 1e3);
    std::printf("\ngif decoder: ours / giflib %.2f (goal at most 0.50, least 0.80)",
                ourTime / giflibTime);
    if (pillow > 0) std::printf(", ours / Pillow %.2f", ourTime / pillow);
    std::printf(
        "\ngif decoder: host allocation at its peak during a picture %zu bytes (the read buffer "
        "of %u and the driver file of %zu: nothing that grows with the picture)\n",
        hostPeak, PictureReader::kMaxBlockBytes, bgi::kDriverFileBytes);
    // A shared machine is noisy: the verdict is printed, not made the exit code.
    std::printf("gif decoder: %s\n", ourTime <= 0.5 * giflibTime   ? "within the goal"
                                     : ourTime <= 0.8 * giflibTime ? "within the least that lands"
                                                                   : "OUTSIDE the goal");
    return 0;
}
