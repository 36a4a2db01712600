// Music in the viewer: the background tune from start-up to shut-down, a chosen module until a
// key, and the tune again from the start folder.
#include "viewer/content/mod_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dosfs.h"
#include "platform/modkit/modkit.h"
#include "tests/platform/modkit/mod_fixture.h"
#include "tests/viewer/viewer_test_support.h"
#include "viewer/shell/driver_file.h"
#include "viewer/shell/screens.h"

namespace {

using vlmtest::ViewerMachine;

std::string DosPath(const std::string& host) {
    std::string dos;
    dosfs::ToDos(host, dos);
    return dos;
}

// The left channel of the run's WAV file.
std::vector<int16_t> ReadLeft(const vlmtest::ScratchDir& dir) {
    const std::string bytes = dir.Read("run.wav");
    std::vector<int16_t> left;
    for (size_t at = 44; at + 4 <= bytes.size(); at += 4)
        left.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) |
                                            static_cast<uint8_t>(bytes[at + 1]) << 8));
    return left;
}

// Whether every tenth of a second of [from, to) us has sound in it.
bool SoundsThroughout(const std::vector<int16_t>& left, int64_t from, int64_t to) {
    for (int64_t t = from; t + 100'000 <= to; t += 100'000) {
        int peak = 0;
        for (int64_t i = t * 44100 / 1'000'000; i < (t + 100'000) * 44100 / 1'000'000; ++i)
            if (static_cast<size_t>(i) < left.size()) peak = std::max(peak, std::abs(int{left[i]}));
        if (peak < 1000) return false;
    }
    return true;
}

TEST(BackgroundTunePath, IsInTheStartFolderWithOneBackslash) {
    EXPECT_EQ(BackgroundTunePath("C:\\"), "C:\\vlm-view.dat");
    EXPECT_EQ(BackgroundTunePath("C:\\PACK"), "C:\\PACK\\vlm-view.dat");
    EXPECT_EQ(BackgroundTunePath("C:\\PACK\\ART"), "C:\\PACK\\ART\\vlm-view.dat");
}

TEST(PlayModFile, TheTuneStopsTheModulePlaysUntilAKeyAndTheTuneComesBackFromTheStartFolder) {
    // F4 to a folder of modules, Enter on the first, a key half a second later, Esc.
    ViewerMachine run("F4 \"SUB\" Enter Enter wait:500 x Esc", false, vlmtest::Interpreter::Stub,
                      true);
    run.dir().Write("listing.src", "");
    run.dir().Write("vlm-view.dat", vlmtest::LoudModule().Bytes());
    std::filesystem::create_directory(run.dir().Path("SUB"));
    run.dir().Write("SUB/listing.src", "SONG.MOD\r\n");
    run.dir().Write("SUB/SONG.MOD", vlmtest::OneRowOrders(4, 127).Bytes());
    std::vector<int64_t> when;
    auto note = modkit::KitOf(run.pc()).observer;
    modkit::KitOf(run.pc()).observer = [&](const modkit::Call& call) {
        note(call);
        when.push_back(call.when);
    };
    EXPECT_EQ(run.Run(), 0);
    const std::string start = DosPath(run.dir().path());
    EXPECT_EQ(run.musicCalls, (std::vector<std::string>{
                                  "StartModule vlm-view.dat 0 4 -> 0",
                                  "StopModule",
                                  "StartModule SONG.MOD 0 4 -> 0",
                                  "StopModule",
                                  "StartModule " + start + "\\vlm-view.dat 0 4 -> 0",
                                  "StopModule",
                              }));
    ASSERT_EQ(when.size(), 6u);
    // Until the key, which came 500 ms after the look for a waiting one (a poll's 1 ms).
    EXPECT_NEAR(when[3] - when[2], 500'000, 1'000);
    const std::vector<int16_t> left = ReadLeft(run.dir());
    EXPECT_TRUE(SoundsThroughout(left, when[0] + 50'000, when[1]));
    EXPECT_TRUE(SoundsThroughout(left, when[2] + 50'000, when[3]));
    EXPECT_TRUE(SoundsThroughout(left, when[4] + 50'000, when[5]));
}

TEST(PlayModFile, AModFileThatIsNoModuleSaysSoAndIsSilentUntilTheKey) {
    ViewerMachine run("Enter dump:during.txt x Esc", false, vlmtest::Interpreter::Stub, true);
    run.dir().Write("listing.src", "BAD.MOD\r\n");
    run.dir().Write("BAD.MOD", "this is a letter, not a song\r\n");
    run.dir().Write("vlm-view.dat", vlmtest::LoudModule().Bytes());
    EXPECT_EQ(run.Run(), 0);
    ASSERT_GE(run.musicCalls.size(), 5u);
    EXPECT_EQ(run.musicCalls[2], "StartModule BAD.MOD 0 4 -> 1");
    EXPECT_EQ(run.musicCalls[4].substr(run.musicCalls[4].size() - 22), "\\vlm-view.dat 0 4 -> 0");
    // The browser screen stays, with the kit's message on it.
    const std::string during = run.dir().Read("during.txt");
    EXPECT_NE(during.find("Not a mod"), std::string::npos);
    EXPECT_NE(during.find("File Mask:"), std::string::npos);
}

TEST(ViewerMusic, TheTunePlaysOnThroughTheSpeakersSilenceAfterAViewer) {
    // Enter opens the art; the key after the pause ends its prompt, Esc the browser.
    ViewerMachine run("wait:500 Enter wait:1000 Space Esc", false, vlmtest::Interpreter::Stub, true);
    run.dir().Write("listing.src", "A.ANS\r\n");
    run.dir().Write("A.ANS", "art");
    run.dir().Write("vlm-view.dat", vlmtest::LoudModule().Bytes());
    std::vector<int64_t> when;
    modkit::KitOf(run.pc()).observer = [&](const modkit::Call& call) { when.push_back(call.when); };
    EXPECT_EQ(run.Run(), 0);
    ASSERT_EQ(when.size(), 2u);
    EXPECT_GT(when[1] - when[0], 1'500'000);
    // Device 0 throughout, the text viewer's return and its speaker silence included.
    EXPECT_TRUE(SoundsThroughout(ReadLeft(run.dir()), when[0] + 50'000, when[1]));
}

TEST(ViewerMusic, ShutDownStopsTheTuneAfterTheFadeBeforeTheExitScreen) {
    ViewerMachine run("Esc");
    run.dir().Write("listing.src", "");
    run.dir().Write("vlm-view.dat", vlmtest::LoudModule().Bytes());
    bool checked = false;
    modkit::KitOf(run.pc()).observer = [&](const modkit::Call& call) {
        if (call.kind != modkit::Call::Stop) return;
        checked = true;
        // The fade's sixty steps are done: nothing brighter than 63 - 60 is left.
        for (int entry = 0; entry < 64; ++entry) {
            const platform::Rgb rgb = run.pc().dac.Get(entry);
            EXPECT_LE(std::max({rgb.r, rgb.g, rgb.b}), 3) << entry;
        }
        EXPECT_FALSE(run.dir().Exists("svga256.bgi"));
        EXPECT_NE(run.Field(14, 6, 22), "vlm view - version 2.0");
        EXPECT_TRUE(modkit::KitOf(run.pc()).playing() == false);
    };
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(modkit::KitOf(run.pc()).playing());
}

TEST(ViewerMusic, FaultReportStopsTheTuneInTheStartFolderBeforeTheDriverGoesAndTheSiren) {
    ViewerMachine run("F4 \"SUB\" Enter CtrlBreak");
    run.dir().Write("listing.src", "");
    std::filesystem::create_directory(run.dir().Path("SUB"));
    run.dir().Write("SUB/listing.src", "");
    run.dir().Write("vlm-view.dat", vlmtest::LoudModule().Bytes());
    bool checked = false;
    modkit::KitOf(run.pc()).observer = [&](const modkit::Call& call) {
        if (call.kind != modkit::Call::Stop) return;
        checked = true;
        EXPECT_EQ(dos::CurrentDirectory(), DosPath(run.dir().path()));
        EXPECT_EQ(bios::GetMode(), 3);
        EXPECT_TRUE(run.dir().Exists("svga256.bgi"));
        for (const auto& change : run.pc().speaker.changes()) EXPECT_NE(change.hertz, 500u);
    };
    EXPECT_EQ(run.Run(), 255);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(modkit::KitOf(run.pc()).playing());
    EXPECT_FALSE(run.dir().Exists("svga256.bgi"));
}

}  // namespace
