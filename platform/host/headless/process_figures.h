// What the process holds at a moment of the run, for a long batch run to watch for growth: the
// host allocator's blocks, the program's own DOS heap and DOS memory, open descriptors and
// resident memory. One line a moment, appended where VLM_FIGURES says.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class Machine;

struct ProcessFigures {
    uint64_t hostHeapBytes = 0;    // the allocator's blocks in use, its mapped ones included
    uint64_t hostHeapMapped = 0;   // blocks the allocator mapped on their own
    uint64_t dosHeapBytes = 0;     // the program's heap in use
    uint64_t dosMemoryBytes = 0;   // what the program took from DOS directly (a module)
    uint64_t descriptors = 0;      // open file descriptors of the process
    uint64_t residentKiB = 0;
};

ProcessFigures FiguresNow(const Machine& machine);

// "LABEL host_heap_bytes=N host_heap_mapped=N dos_heap_bytes=N dos_memory_bytes=N
// descriptors=N resident_kib=N"
std::string FiguresLine(std::string_view label, const ProcessFigures& figures);

// Appends the line and a line end to `path`; false with `error` saying why.
bool AppendFiguresLine(const std::string& path, const std::string& line, std::string* error);

}  // namespace platform
