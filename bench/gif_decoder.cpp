// A 1024x768 GIF decoded and drawn by the viewer's decoder into the headless graphics layer (the
// graphics start included, as a user gets it), next to giflib's DGifSlurp and Pillow's decode of
// the same file, as ratios in one run; and what the decoder allocates besides video memory.
// Goal: at most half of giflib's time; 0.8x is the least that is acceptable.
//
// The picture: ImageMagick's plasma fractal, quantised to 256 colours by Pillow (plain,
// non-interlaced). Its long runs suit a decoder, so photographs follow: Debian's nature
// backgrounds (mate-backgrounds) dithered to 256 colours at 1024x768 and 640x480, as people's
// GIF files are, or the GIF files VLM_BENCH_GIF names (a file or a folder). Each is decoded by
// ours and by DGifSlurp in turns; then the viewer's whole run that opens a 1024x768 photograph
// and leaves (headless, a key script) against gif2rgb converting it, also in turns.
#include <fcntl.h>
#include <gif_lib.h>
#include <spawn.h>
#include <sys/wait.h>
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
    // `largest`: the picture must be shown in 1024x768.
    bool Show(const char* name = "PICTURE.GIF", bool largest = true) {
        const bool shown = DecodeGif(name, directory, kAutomaticMode) == 0 && pc.graphics.active &&
                           (!largest || pc.graphics.mode == 4);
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

// ---- photographs

struct Spread {
    double median = 0, min = 0, max = 0;
};
Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// Photographs of one size ("1024x768").
struct PhotoSet {
    std::string size;
    std::vector<fs::path> files;
};
void AddPhoto(std::vector<PhotoSet>& sets, const std::string& size, const fs::path& file) {
    for (PhotoSet& set : sets)
        if (set.size == size) return set.files.push_back(file);
    sets.push_back({size, {file}});
}

// The photographs, made in `folder` from Debian's nature backgrounds; or the files that
// VLM_BENCH_GIF names, by their own screen size.
std::vector<PhotoSet> Photographs(const fs::path& folder) {
    std::vector<PhotoSet> bySize;
    const char* given = std::getenv("VLM_BENCH_GIF");
    std::vector<fs::path> sources;
    if (given && *given) {
        if (fs::is_directory(given)) {
            for (const auto& entry : fs::directory_iterator(given))
                if (entry.path().extension() == ".gif" || entry.path().extension() == ".GIF")
                    sources.push_back(entry.path());
        } else {
            sources.push_back(given);
        }
        std::sort(sources.begin(), sources.end());
        for (const fs::path& source : sources) {
            int error = 0;
            GifFileType* gif = DGifOpenFileName(source.c_str(), &error);
            if (gif == nullptr) continue;
            AddPhoto(bySize, std::to_string(gif->SWidth) + "x" + std::to_string(gif->SHeight),
                     source);
            DGifCloseFile(gif, &error);
        }
        return bySize;
    }
    const fs::path nature = "/usr/share/backgrounds/mate/nature";
    if (!fs::is_directory(nature)) return bySize;
    for (const auto& entry : fs::directory_iterator(nature))
        if (entry.path().extension() == ".jpg") sources.push_back(entry.path());
    std::sort(sources.begin(), sources.end());
    for (const char* size : {"1024x768", "640x480"}) {
        for (const fs::path& source : sources) {
            const fs::path made = folder / (source.stem().string() + "_" + size + ".gif");
            const fs::path raw = folder / "photo.tmp.gif";
            // ImageMagick writes a comment block before the image, which the viewer refuses.
            const std::string command = "convert '" + source.string() + "' -resize " + size +
                                        "! -dither FloydSteinberg -colors 256 +repage "
                                        "-interlace none '" +
                                        raw.string() +
                                        "' && gifsicle --no-extensions --no-comments --no-names '" +
                                        raw.string() + "' -o '" + made.string() + "'";
            if (std::system(command.c_str()) == 0) AddPhoto(bySize, size, made);
        }
    }
    return bySize;
}

// A program run to its end with its output to /dev/null: its seconds, negative when it failed.
double RunProgram(const std::vector<std::string>& arguments, const fs::path& directory,
                  const std::vector<std::string>& environment) {
    std::vector<char*> argv, envp;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const fs::path before = fs::current_path();
    fs::current_path(directory);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    const double seconds = Seconds(start);
    fs::current_path(before);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// This process's environment without the machine's settings, and then `settings`.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& settings) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VLM_", 0) != 0 && std::string(*e).rfind("DISPLAY=", 0) != 0)
            environment.push_back(*e);
    environment.insert(environment.end(), settings.begin(), settings.end());
    return environment;
}

constexpr int kPhotoRuns = 15;

// Ours (DecodeGif, graphics start included) against DGifSlurp on each photograph of one size,
// in turns: per picture the ratio of the medians.
void ComparePhotographs(OurDecoder& viewer, const fs::path& folder, const std::string& size,
                        const std::vector<fs::path>& photos) {
    std::vector<double> ratios, ourTimes, giflibTimes;
    for (const fs::path& photo : photos) {
        fs::copy_file(photo, folder / "PHOTO.GIF", fs::copy_options::overwrite_existing);
        if (!viewer.Show("PHOTO.GIF", false) || !Giflib(photo.string())) {
            std::printf("gif decoder: %s does not decode\n", photo.filename().c_str());
            continue;
        }
        std::vector<double> ours, theirs;
        for (int run = 0; run < kPhotoRuns; ++run) {
            auto start = Clock::now();
            viewer.Show("PHOTO.GIF", false);
            ours.push_back(Seconds(start));
            start = Clock::now();
            Giflib(photo.string());
            theirs.push_back(Seconds(start));
        }
        ratios.push_back(Median(ours) / Median(theirs));
        ourTimes.push_back(Median(ours));
        giflibTimes.push_back(Median(theirs));
    }
    if (ratios.empty()) return;
    const Spread ratio = SpreadOf(ratios);
    std::printf(
        "gif decoder: photographs %s (%zu, 256 colours dithered): ours %.2f ms, giflib %.2f ms "
        "(medians over the pictures); ours / giflib %.2f, from %.2f to %.2f (each picture's "
        "medians of %d runs in turns; goal at most 0.50, least 0.80)\n",
        size.c_str(), ratios.size(), SpreadOf(ourTimes).median * 1e3,
        SpreadOf(giflibTimes).median * 1e3, ratio.median, ratio.min, ratio.max, kPhotoRuns);
}

// A PNG of 1024x768: its header's width and height.
bool ShowsFullScreen(const fs::path& png) {
    std::ifstream in(png, std::ios::binary);
    unsigned char header[24] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    const auto word = [&](int at) {
        return uint32_t{header[at]} << 24 | uint32_t{header[at + 1]} << 16 |
               uint32_t{header[at + 2]} << 8 | header[at + 3];
    };
    return word(16) == 1024 && word(20) == 768;
}

// The viewer as a user runs it (headless, a key script: open the picture, a key, leave) against
// gif2rgb writing the picture's RGB, each photograph in a folder of its own, in turns.
void CompareWholeViews(const fs::path& folder, const std::vector<fs::path>& photos) {
    const fs::path viewerProgram = fs::read_symlink("/proc/self/exe").parent_path() / "viewer";
    const fs::path gif2rgb = "/usr/bin/gif2rgb";
    if (!fs::exists(viewerProgram) || !fs::exists(gif2rgb)) {
        std::printf("gif decoder: whole view: needs %s and %s\n", viewerProgram.c_str(),
                    gif2rgb.c_str());
        return;
    }
    const fs::path room = folder / "view";
    const std::vector<std::string> environment = EnvironmentWith(
        {"VLM_DISPLAY=none", "VLM_CLOCK=virtual", "VLM_AUDIO=none", "VLM_KEYS=Enter x Esc"});
    std::vector<double> ratios, ourTimes, theirTimes;
    for (const fs::path& photo : photos) {
        fs::remove_all(room);
        fs::create_directories(room);
        fs::copy_file(photo, room / "PHOTO.GIF");
        const std::vector<std::string> view = {viewerProgram.string()};
        const std::vector<std::string> convert = {gif2rgb.string(), "-1", "-o",
                                                  (room / "photo.rgb").string(), "PHOTO.GIF"};
        // Once with a picture of the screen: the run must have shown the photograph.
        std::vector<std::string> looked = environment;
        looked.back() = "VLM_KEYS=Enter snap:shown.png x Esc";
        if (RunProgram(view, room, looked) < 0 || !ShowsFullScreen(room / "shown.png") ||
            RunProgram(convert, room, environment) < 0) {
            std::printf("gif decoder: whole view of %s fails\n", photo.filename().c_str());
            continue;
        }
        fs::remove(room / "shown.png");
        std::vector<double> ours, theirs;
        for (int run = 0; run < kPhotoRuns; ++run) {
            ours.push_back(RunProgram(view, room, environment));
            theirs.push_back(RunProgram(convert, room, environment));
        }
        ratios.push_back(Median(ours) / Median(theirs));
        ourTimes.push_back(Median(ours));
        theirTimes.push_back(Median(theirs));
    }
    fs::remove_all(room);
    if (ratios.empty()) return;
    const Spread ratio = SpreadOf(ratios);
    std::printf(
        "gif decoder: the viewer's whole view of a 1024x768 photograph (%zu) %.2f ms, gif2rgb "
        "%.2f ms (medians over the pictures); viewer / gif2rgb %.2f, from %.2f to %.2f (each "
        "picture's medians of %d runs in turns; goal at most 0.60)\n",
        ratios.size(), SpreadOf(ourTimes).median * 1e3, SpreadOf(theirTimes).median * 1e3,
        ratio.median, ratio.min, ratio.max, kPhotoRuns);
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

    const std::vector<PhotoSet> photos = Photographs(folder.path);
    if (photos.empty())
        std::printf(
            "gif decoder: no photographs (mate-backgrounds, or VLM_BENCH_GIF=FILE|FOLDER)\n");
    for (const PhotoSet& set : photos) ComparePhotographs(viewer, folder.path, set.size, set.files);
    for (const PhotoSet& set : photos)
        if (set.size == "1024x768") CompareWholeViews(folder.path, set.files);
    return 0;
}
