// Sends one ANSI file through DOS fast console output on a headless machine (virtual clock), as
// the viewer does at full speed, and ends the run as every program does: with VLM_FINAL_SNAP set,
// the screen is written as a PNG file. bench/ansi_to_png.sh times the whole process.
// Usage: [VLM_FINAL_SNAP=FILE.png] ansi_render FILE [REPEAT]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/machine/machine.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [REPEAT]\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
        return 1;
    }
    std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // The viewer stops before the first Ctrl-Z, so a SAUCE record is never sent.
    bytes.resize(std::min(bytes.size(), bytes.find('\x1A')));
    const long repeat = argc > 2 ? std::max(1L, std::strtol(argv[2], nullptr, 10)) : 1;

    // Headless whatever the other settings say: only the picture is taken from them.
    platform::HeadlessOptions options;
    options.programName = "ansi_render";
    if (const char* snap = std::getenv("VLM_FINAL_SNAP")) options.finalSnap = snap;
    platform::Machine pc(options);
    platform::MachineScope scope(pc);
    for (long i = 0; i < repeat; ++i)
        for (unsigned char ch : bytes) dos::FastConsoleOutput(ch);
    pc.Finish();

    // Something of the screen, so that the work cannot be left out.
    unsigned sum = 0;
    for (uint8_t byte : pc.video.textMemory) sum = sum * 31 + byte;
    std::printf("%zu bytes x %ld, screen %08X\n", bytes.size(), repeat, sum);
    return 0;
}
