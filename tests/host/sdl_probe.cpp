// A tiny program for the window's tests and benchmarks: draws a known screen and tells, in the
// file PROBE_OUT, what it reads. PROBE_MODE: "keys" (polls, and notes port 60h as it changes),
// "wait" (blocking reads only, each with the monotonic time it arrived), "poll" (the same, but
// each key waited for by a loop on KeyPressed, as at a title screen), "idle" (never looks at the
// keyboard or the console: retrace waits forever), "beep" (one BEL, then ends). "ended N" is
// noted when the program itself ends (before the window lingers), "exit N" when the run does.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos/console.h"
#include "platform/hardware/ports.h"
#include "platform/hardware/speaker.h"
#include "platform/hardware/video.h"
#include "platform/machine/fatal.h"
#include "platform/machine/machine.h"

namespace {

// One line to PROBE_OUT, there at once for the test that waits for it.
void Note(const std::string& line) {
    const char* path = std::getenv("PROBE_OUT");
    std::FILE* out = path ? std::fopen(path, "a") : nullptr;
    if (!out) return;
    std::fprintf(out, "%s\n", line.c_str());
    std::fclose(out);
}

std::string Hex(const char* label, int a, int b = -1) {
    char text[32];
    if (b < 0)
        std::snprintf(text, sizeof text, "%s %02X", label, a);
    else
        std::snprintf(text, sizeof text, "%s %02X %02X", label, a, b);
    return text;
}

int64_t MonotonicMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000LL + now.tv_nsec / 1000;
}

// Row 2: the sixteen text colours as full blocks, two cells each; row 4: red background cells;
// row 6: a blinking block; colour 1 goes through a changed DAC entry; the cursor on row 10.
void DrawScreen() {
    for (int colour = 0; colour < 16; ++colour)
        for (int i = 0; i < 2; ++i) {
            bios::SetCursorPosition(2, static_cast<uint8_t>(colour * 2 + i));
            bios::WriteCell(0xDB, static_cast<uint8_t>(colour));
        }
    for (int column = 0; column < 10; ++column) {
        bios::SetCursorPosition(4, static_cast<uint8_t>(column));
        bios::WriteCell(' ', 0x4F);  // white on red
    }
    bios::SetCursorPosition(6, 0);
    bios::WriteCell(0xDB, 0x8E);  // a blinking yellow block
    ports::Out(0x3C8, 0x01);      // colour 1 (DAC entry 1): orange instead of blue
    ports::Out(0x3C9, 63);
    ports::Out(0x3C9, 32);
    ports::Out(0x3C9, 0);
    bios::SetCursorPosition(10, 0);
}

int ProbeMain() {
    const char* mode = std::getenv("PROBE_MODE");
    const std::string kind = mode ? mode : "keys";
    DrawScreen();
    Note("ready");
    if (kind == "beep") {  // for the sound device: a BEL, then a little quiet
        speaker::Beep();
        timer::Delay(300);
        return 0;
    }
    if (kind == "idle") {
        for (;;) ports::In(0x3DA);  // each read waits for the next retrace edge
    }
    if (kind == "wait" || kind == "poll") {
        for (;;) {
            if (kind == "poll")
                while (!console::KeyPressed()) {
                }
            platform::Key key = kbd::ReadKey();
            console::CheckBreak();
            Note(Hex("key", key.ch, key.scan) + " " + std::to_string(MonotonicMicros()));
            if (key.ch == 'q') return 0;
        }
    }
    uint8_t last60 = kbd::Port60();
    for (;;) {
        console::CheckBreak();
        uint8_t port60 = kbd::Port60();
        if (port60 != last60) Note(Hex("port", port60)), last60 = port60;
        if (!kbd::KeyAvailable()) continue;
        console::CheckBreak();  // a Ctrl-C waiting is a break, not a key
        platform::Key key = kbd::ReadKey();
        Note(Hex("key", key.ch, key.scan));
        if (key.ch == 'p') {  // the palette changes while nothing else does
            ports::Out(0x3C8, 0x01);
            ports::Out(0x3C9, 0);
            ports::Out(0x3C9, 63);
            ports::Out(0x3C9, 0);
        }
        if (key.ch == 'g') {  // mode 13h: red on the left half, blue on the right
            bios::SetMode(platform::vmode::kVga320x200);
            auto frame = vram::Graphics();
            for (size_t i = 0; i < 320 * 200; ++i) frame[i] = i % 320 < 160 ? 4 : 1;
        }
        if (key.ch == 'q') return 0;
    }
}

}  // namespace

int NotedMain() {
    try {
        int code = ProbeMain();
        Note("ended " + std::to_string(code));
        return code;
    } catch (const platform::FatalError& e) {
        Note("ended " + std::to_string(e.code()));
        throw;
    }
}

int main() {
    int code = platform::RunProgram("vlm-sdl-probe", NotedMain);
    Note("exit " + std::to_string(code));
    return code;
}
