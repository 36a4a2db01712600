// The music module (vlm-openmpt.so) as the viewer loads it: beside the program, at the first load
// of a module that sound was asked for. Without it the viewer browses in silence and says why in
// one line, only when the music was to be heard.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/common/scratch_dir.h"
#include "tests/programs/program_run.h"

namespace {

struct MusicCase {
    const char* what;
    bool withModule;
    bool toWav;    // the music goes to a WAV file; else headless without sound
    bool toldWhy;  // one line on standard error
};

TEST(MusicModule, WithoutItTheViewerIsSilentAndSaysWhyOnlyWhenTheMusicWasToBeHeard) {
    const MusicCase cases[] = {
        {"module there, WAV", true, true, false},
        {"no module, WAV", false, true, true},
        {"no module, no sound", false, false, false},
    };
    for (const MusicCase& c : cases) {
        SCOPED_TRACE(c.what);
        vlmtest::ScratchDir dir;
        std::filesystem::copy_file(VLM_BACKGROUND_TUNE, dir.Path("vlm-view.dat"));
        vlmtest::ProgramOptions options;
        options.directory = dir.path();
        options.keys = "Esc";
        options.companions = {"command"};
        options.withoutMusicModule = !c.withModule;
        if (c.toWav) options.environment = {{"VLM_AUDIO", "wav:" + dir.Path("tune.wav")}};
        const vlmtest::ProgramRun run = vlmtest::RunPackProgram("viewer", options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (!c.toldWhy) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        const std::string head = "viewer: no music (";
        EXPECT_EQ(run.err.compare(0, head.size(), head), 0) << run.err;
        EXPECT_NE(run.err.find("/vlm-openmpt.so"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
}

}  // namespace
