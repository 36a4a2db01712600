// The window's module (vlm-sdl.so) as the programs load it: each finds it beside itself when the
// settings ask for the window, and a program without it goes on as on a host with no display,
// saying why only to a person who named the window.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/scratch_dir.h"
#include "tests/programs/program_run.h"

namespace {

struct PackProgram {
    const char* name;
    const char* keys;  // from its start to its normal end
};

constexpr PackProgram kPrograms[] = {
    {"appgen", "Space 5"}, {"loader", "Enter Enter"}, {"intro", "Enter"}, {"viewer", "Esc"}};

// The window asked for where SDL finds no display: its video driver is one that is not there, so
// the module is loaded (every symbol bound) and the window then cannot open.
vlmtest::ProgramOptions WindowWithoutDisplay(const PackProgram& program, const std::string& dir) {
    vlmtest::ProgramOptions options;
    options.directory = dir;
    options.keys = program.keys;
    options.companions = {"command"};  // the viewer's listing
    options.environment = {
        {"VLM_DISPLAY", "sdl"}, {"VLM_CLOCK", "virtual"}, {"SDL_VIDEODRIVER", "none-such"}};
    return options;
}

TEST(WindowModule, EveryProgramLoadsItAndGoesOnQuietlyWhenTheWindowCannotOpen) {
    for (const PackProgram& program : kPrograms) {
        SCOPED_TRACE(program.name);
        vlmtest::ScratchDir dir;
        const vlmtest::ProgramRun run =
            vlmtest::RunPackProgram(program.name, WindowWithoutDisplay(program, dir.path()));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
}

TEST(WindowModule, WithoutItARunGoesOnAndTellsWhyOnlyWhenTheWindowWasNamed) {
    for (const PackProgram& program : kPrograms) {
        SCOPED_TRACE(program.name);
        vlmtest::ScratchDir dir;
        vlmtest::ProgramOptions named = WindowWithoutDisplay(program, dir.path());
        named.withoutWindowModule = true;
        const vlmtest::ProgramRun told = vlmtest::RunPackProgram(program.name, named);
        EXPECT_EQ(told.exitCode, 0) << told.err;
        const std::string head = std::string(program.name) + ": VLM_DISPLAY=sdl: no window (";
        EXPECT_EQ(told.err.compare(0, head.size(), head), 0) << told.err;
        EXPECT_NE(told.err.find("/vlm-sdl.so"), std::string::npos) << told.err;
        EXPECT_EQ(told.err.find('\n'), told.err.size() - 1) << "one line: " << told.err;

        // The window by default, as where a display is named: the terminal or nothing instead,
        // and not a word.
        vlmtest::ProgramOptions byDefault = named;
        byDefault.environment["VLM_DISPLAY"] = "";
        byDefault.environment["DISPLAY"] = ":0";
        const vlmtest::ProgramRun quiet = vlmtest::RunPackProgram(program.name, byDefault);
        EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
        EXPECT_EQ(quiet.err, "");
    }
}

}  // namespace
