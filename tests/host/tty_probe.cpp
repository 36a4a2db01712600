// A small program for the terminal front end's tests: draws a known screen (or a file through
// the ANSI driver, or a graphics picture), then logs every key it reads until 'q'.
//
//   VLM_PROBE       screen | ansi | graphics | keys   what to show first
//   VLM_PROBE_OUT   the log: "pid N", "ready", then "CH SCAN PORT60" in hex for each key
//   VLM_PROBE_FILE  for ansi: the file to draw
//   VLM_PROBE_WAIT  poll: each key is waited for by a loop on KeyPressed, as at a title screen
//
// Keys with a job: 'w' writes video memory and the cursor directly, 'd' writes "Line 8" to
// "Line 25" on the rows below the known screen's cursor, 'r' types "typed" from row 4, column 67
// (both through the console, the cursor moving along), 't' sets the text mode and
// writes "Text", 'e' does that and ends at once, 's' segfaults, 'a' aborts, 'f' ends with a fatal
// error, 'x' runs a child ("stty -g" into VLM_PROBE_OUT.child) with the terminal handed back,
// Ctrl-C is a user break, Esc logs port 60h again 300 ms later (the key let go), 'l' reads lines
// up to an empty one and logs each as "line " and what it got, 'i' logs "idle" and never looks
// at the keyboard or the console again, 'q' ends normally.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos/ansi.h"
#include "platform/dos/console.h"
#include "platform/hardware/ports.h"
#include "platform/machine/machine.h"

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void Log(const std::string& line) {
    std::ofstream out(Env("VLM_PROBE_OUT"), std::ios::app);
    out << line << '\n';
}

void DrawKnownScreen() {
    platform::Machine& pc = platform::Current();
    auto put = [&](int row, int column, std::string_view text, uint8_t attr) {
        for (char c : text) pc.video.PutCell(row, column++, {static_cast<uint8_t>(c), attr});
    };
    put(0, 0, "Hello", 0x1E);                                      // yellow on blue
    put(1, 0, "\x01\x02\x03\x10\x1e\x7f\xb0\xdb\xe1\xff|", 0x07);  // glyphs of the control codes
    pc.video.PutCell(1, 11, {0x00, 0x07});                         // 00h shows as a blank
    put(2, 0, "Blink", 0x8C);                                      // blinking bright red
    put(3, 0, "Brown", 0x06);
    put(4, 0, "Custom", 0x05);
    pc.dac.Set(0x05, {63, 32, 0});  // colour 5 through the DAC: orange
    bios::SetCursorPosition(6, 4);
}

void DrawFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char c : bytes) dos::FastConsoleOutput(static_cast<uint8_t>(c));
}

void DrawPicture() {
    bios::SetMode(platform::vmode::kVga320x200);
    auto pixels = vram::Graphics();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) pixels[y * 320 + x] = y < 100 ? 4 : 1;  // red over blue
}

void ShowText() {
    bios::SetMode(platform::vmode::kText80x25);
    platform::Machine& pc = platform::Current();
    for (int c = 0; c < 4; ++c) pc.video.PutCell(0, c, {static_cast<uint8_t>("Text"[c]), 0x07});
}

char Hex(int v) {
    return "0123456789ABCDEF"[v & 15];
}
std::string Hex2(int v) {
    return {Hex(v >> 4), Hex(v)};
}

int ProbeMain() {
    Log("pid " + std::to_string(getpid()));
    const std::string what = Env("VLM_PROBE");
    if (what == "ansi")
        DrawFile(Env("VLM_PROBE_FILE"));
    else if (what == "graphics")
        DrawPicture();
    else if (what != "keys")
        DrawKnownScreen();
    platform::Current().Pump();
    Log("ready");
    const bool poll = Env("VLM_PROBE_WAIT") == "poll";
    for (;;) {
        if (console::BreakWaiting()) console::UserBreak();
        if (poll)
            while (!console::KeyPressed()) {
            }
        platform::Key key = kbd::ReadKey();
        Log(Hex2(key.ch) + " " + Hex2(key.scan) + " " + Hex2(kbd::Port60()));
        switch (key.ch) {
            case 'q':
                return 0;
            case 't':
                ShowText();
                break;
            case 'e':
                // The screen a program leaves as it ends, never shown before the end.
                ShowText();
                return 0;
            case 's': {
                // A real fault, not a raised signal: the handler must let the instruction fault
                // again.
                volatile uintptr_t wild = 64;
                *reinterpret_cast<volatile int*>(static_cast<uintptr_t>(wild)) = 1;
                break;
            }
            case 'a':
                std::abort();
            case 'i':
                Log("idle");
                for (;;) ports::In(0x3DA);  // each read waits for the next retrace edge
            case 'f':
                throw platform::FatalError(platform::IoError::FileNotFound);
            case 0x03:
                console::UserBreak();
            case 0x1B:
                timer::Delay(300);
                Log("later " + Hex2(kbd::Port60()));
                break;
            case 'd':
                for (int line = 8; line <= 25; ++line)
                    console::Write("\r\nLine " + std::to_string(line));
                break;
            case 'r':
                bios::SetCursorPosition(3, 66);
                console::Write("typed");
                break;
            case 'w': {
                // Straight into video memory and the BIOS cursor, as programs and the ANSI driver
                // do, with no BIOS call to say so.
                platform::Machine& pc = platform::Current();
                vram::Text()[0] = 'J';
                pc.video.cursor[pc.video.activePage] = {10, 12};
                break;
            }
            case 'l':
                for (std::string line = console::ReadLine(); !line.empty();
                     line = console::ReadLine())
                    Log("line " + line);
                Log("lines end");
                break;
            case 'x': {
                platform::Machine& pc = platform::Current();
                pc.host->Suspend();
                const std::string command = "stty -g > '" + Env("VLM_PROBE_OUT") + ".child'";
                int status = std::system(command.c_str());
                pc.host->Resume();
                Log("child " + std::to_string(status));
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace

int main() {
    return platform::RunProgram("probe", ProbeMain);
}
