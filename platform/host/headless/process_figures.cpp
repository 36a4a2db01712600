#include "platform/host/headless/process_figures.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/machine/machine.h"

namespace platform {

namespace {

uint64_t OpenDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return 0;
    uint64_t count = 0;
    while (const dirent* entry = readdir(folder))
        if (entry->d_name[0] != '.') ++count;
    closedir(folder);
    // The listing's own descriptor is no descriptor of the program's.
    return count ? count - 1 : 0;
}

uint64_t ResidentKiB() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long long size = 0, resident = 0;
    const bool read = std::fscanf(statm, "%llu %llu", &size, &resident) == 2;
    std::fclose(statm);
    return read ? resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) / 1024 : 0;
}

}  // namespace

ProcessFigures FiguresNow(const Machine& machine) {
    ProcessFigures figures;
#if defined(__GLIBC__)
    const struct mallinfo2 heap = mallinfo2();
#else
    const struct mallinfo heap = mallinfo();  // the C libraries without the wide one (the web's)
#endif
    figures.hostHeapBytes = heap.uordblks + heap.hblkhd;
    figures.hostHeapMapped = heap.hblks;
    figures.dosHeapBytes = machine.heap.used();
    figures.dosMemoryBytes = machine.dosMemory.used();
    figures.descriptors = OpenDescriptors();
    figures.residentKiB = ResidentKiB();
    return figures;
}

std::string FiguresLine(std::string_view label, const ProcessFigures& figures) {
    char numbers[256];
    std::snprintf(numbers, sizeof numbers,
                  " host_heap_bytes=%llu host_heap_mapped=%llu dos_heap_bytes=%llu"
                  " dos_memory_bytes=%llu descriptors=%llu resident_kib=%llu",
                  static_cast<unsigned long long>(figures.hostHeapBytes),
                  static_cast<unsigned long long>(figures.hostHeapMapped),
                  static_cast<unsigned long long>(figures.dosHeapBytes),
                  static_cast<unsigned long long>(figures.dosMemoryBytes),
                  static_cast<unsigned long long>(figures.descriptors),
                  static_cast<unsigned long long>(figures.residentKiB));
    return std::string(label) + numbers;
}

bool AppendFiguresLine(const std::string& path, const std::string& line, std::string* error) {
    FILE* file = std::fopen(path.c_str(), "a");
    if (!file) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fprintf(file, "%s\n", line.c_str()) >= 0;
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    if (error) *error = path + ": " + std::strerror(written ? errno : writeError);
    return false;
}

}  // namespace platform
