// The window on a private X server: the picture a person sees, the keys they type, the close
// button. The probe program draws a known screen and writes what it reads to a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/display/render.h"
#include "platform/host/sdl/screen_layout.h"
#include "platform/machine/types.h"
#include "tests/host/x_session.h"

namespace {

using namespace std::chrono_literals;
using xtest::Child;
using xtest::Image;

constexpr const char* kTitle = "vlm-sdl-probe";
// The title once the program has ended and its last screen waits for a key.
constexpr const char* kEndedTitle = "vlm-sdl-probe - ended: press a key or close the window";

class SdlWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!xtest::WindowToolsMissing().empty()) return;
        server_ = xtest::XServer::Start(&error_).release();
        if (server_ && !xtest::MapSpareKey(server_->display(), "eacute"))
            error_ = "no spare key for the e acute";
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (const std::string missing = xtest::WindowToolsMissing(); !missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_NE(server_, nullptr) << error_;
        ASSERT_TRUE(error_.empty()) << error_;
        out_ = ::testing::TempDir() + "/sdl_probe_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        std::remove(out_.c_str());
    }
    void TearDown() override { std::remove(out_.c_str()); }

    // Starts the probe and waits for its window; false (with a failure noted) when it does not
    // come up.
    std::unique_ptr<Child> StartProbe(const char* mode, const char* renderer = "") {
        auto child = std::make_unique<Child>(
            std::vector<std::string>{std::string(VLM_BIN_DIR) + "/sdl_probe"},
            xtest::ProbeEnvironment(server_->display(), mode, out_, renderer));
        EXPECT_TRUE(xtest::WaitForLine(out_, "ready", 10'000)) << "the probe did not start";
        window_ = xtest::FindWindow(server_->display(), kTitle, 5'000);
        EXPECT_NE(window_, 0ul) << "no window titled " << kTitle;
        return child;
    }

    int Xdotool(const std::string& arguments) {
        return xtest::RunWithDisplay(server_->display(), "xdotool " + arguments);
    }

    std::vector<std::string> KeyLines() {
        std::vector<std::string> keys;
        for (const auto& line : xtest::ReadLines(out_))
            if (line.rfind("key ", 0) == 0) keys.push_back(line);
        return keys;
    }

    // The colour at the centre of a text cell of the 80x25 screen, wherever the window put it.
    static Image::Pixel CellColour(const Image& image, int row, int column) {
        auto layout = platform::screen::Fit(image.width, image.height, 720, 400);
        int x = layout.dest.x + static_cast<int>((column * 9 + 4.5) * layout.dest.w / 720);
        int y = layout.dest.y + static_cast<int>((row * 16 + 8.0) * layout.dest.h / 400);
        return image.At(x, y);
    }

    // The 16 text colours of the default EGA palette, colour 1 replaced as given.
    static Image::Pixel TextColour(int colour, platform::Rgb colourOne) {
        static constexpr int kDacEntry[16] = {0,    1,    2,    3,    4,    5,    0x14, 7,
                                              0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
        int e = kDacEntry[colour];
        platform::Rgb rgb{static_cast<uint8_t>(42 * (e >> 2 & 1) + 21 * (e >> 5 & 1)),
                          static_cast<uint8_t>(42 * (e >> 1 & 1) + 21 * (e >> 4 & 1)),
                          static_cast<uint8_t>(42 * (e & 1) + 21 * (e >> 3 & 1))};
        if (colour == 1) rgb = colourOne;
        return {platform::Expand6(rgb.r), platform::Expand6(rgb.g), platform::Expand6(rgb.b)};
    }

    static bool Near(Image::Pixel a, Image::Pixel b) {
        return std::abs(a.r - b.r) <= 4 && std::abs(a.g - b.g) <= 4 && std::abs(a.b - b.b) <= 4;
    }

    // Waits until the window shows the probe's screen with colour 1 as given; describes the
    // first difference when it never does.
    ::testing::AssertionResult ShowsProbeScreen(platform::Rgb colourOne) {
        std::string difference;
        for (auto deadline = std::chrono::steady_clock::now() + 3s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(30ms)) {
            Image image = xtest::Capture(server_->display(), window_);
            if (image.width == 0) {
                difference = "no picture of the window";
                continue;
            }
            difference.clear();
            for (int colour = 0; colour < 16 && difference.empty(); ++colour) {
                Image::Pixel got = CellColour(image, 2, colour * 2 + 1);
                Image::Pixel want = TextColour(colour, colourOne);
                if (!Near(got, want))
                    difference = "colour " + std::to_string(colour) + " shows " +
                                 std::to_string(got.r) + "," + std::to_string(got.g) + "," +
                                 std::to_string(got.b) + " instead of " + std::to_string(want.r) +
                                 "," + std::to_string(want.g) + "," + std::to_string(want.b);
            }
            if (difference.empty() && !Near(CellColour(image, 4, 5), TextColour(4, colourOne)))
                difference = "the red background of row 5 is not there";
            if (difference.empty()) return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << difference;
    }

    static xtest::XServer* server_;
    static std::string error_;
    std::string out_;
    unsigned long window_ = 0;
};

xtest::XServer* SdlWindow::server_ = nullptr;
std::string SdlWindow::error_;

TEST_F(SdlWindow, ShowsTheScreenThroughTheDacTakesKeysAndStaysAfterTheProgramEnds) {
    auto probe = StartProbe("keys");
    ASSERT_NE(window_, 0ul);
    EXPECT_TRUE(ShowsProbeScreen({63, 32, 0}));

    ASSERT_EQ(Xdotool("key --delay 20 a shift+b ctrl+a Up F1 alt+x Return"), 0);
    ASSERT_EQ(Xdotool("key eacute"), 0);
    ASSERT_TRUE(xtest::WaitForLine(out_, "key 82", 3000)) << "the typed é did not arrive";
    const std::vector<std::string> expected = {"key 61 1E", "key 42 30", "key 01 1E", "key 00 48",
                                               "key 00 3B", "key 00 2D", "key 0D 1C", "key 82 00"};
    EXPECT_EQ(KeyLines(), expected);

    // Port 60h: make code while Esc is held, break code once it is let go.
    ASSERT_EQ(Xdotool("keydown Escape"), 0);
    EXPECT_TRUE(xtest::WaitForLine(out_, "port 01", 2000));
    ASSERT_EQ(Xdotool("keyup Escape"), 0);
    EXPECT_TRUE(xtest::WaitForLine(out_, "port 81", 2000));

    // A palette change alone shows.
    ASSERT_EQ(Xdotool("key p"), 0);
    EXPECT_TRUE(ShowsProbeScreen({0, 63, 0}));

    // Alt+Enter is the window's (full screen), not the program's.
    ASSERT_EQ(Xdotool("key alt+Return"), 0);
    ASSERT_EQ(Xdotool("key alt+Return"), 0);
    // Any size: the picture follows, 4:3.
    ASSERT_EQ(Xdotool("windowmove " + std::to_string(window_) + " 0 0"), 0);
    ASSERT_EQ(Xdotool("windowsize " + std::to_string(window_) + " 1000 700"), 0);
    EXPECT_TRUE(ShowsProbeScreen({0, 63, 0}));
    EXPECT_EQ(KeyLines().size(), expected.size() + 2)  // with Esc and p
        << "a key too many after Alt+Enter: " << KeyLines().back();

    // Mode 13h through the same window: the picture's size changes, the window stays.
    ASSERT_EQ(Xdotool("key g"), 0);
    bool graphics = false;
    for (int attempt = 0; attempt < 100 && !graphics; ++attempt) {
        std::this_thread::sleep_for(30ms);
        Image image = xtest::Capture(server_->display(), window_);
        if (image.width == 0) continue;
        auto layout = platform::screen::Fit(image.width, image.height, 320, 200);
        int y = layout.dest.y + layout.dest.h / 2;
        graphics = Near(image.At(layout.dest.x + layout.dest.w / 4, y), {170, 0, 0}) &&
                   Near(image.At(layout.dest.x + layout.dest.w * 3 / 4, y), {0, 0, 170});
    }
    EXPECT_TRUE(graphics) << "mode 13h is not shown";

    // The program ends; its screen stays until a key, and the title says so.
    ASSERT_EQ(Xdotool("key q"), 0);
    ASSERT_TRUE(xtest::WaitForLine(out_, "ended 0", 5000));
    EXPECT_TRUE(probe->Running()) << "the window went with the program";
    EXPECT_EQ(xtest::FindWindow(server_->display(), kEndedTitle, 5000), window_);
    ASSERT_EQ(Xdotool("key space"), 0);
    EXPECT_EQ(probe->Wait(10'000), 0);
}

// Both ways of scaling: SDL's own (OpenGL, here drawn by the CPU) and ours (the software
// renderer), at the first size and at another.
TEST_F(SdlWindow, EitherRendererShowsTheSameScreenAtAnySize) {
    for (const char* renderer : {"opengl", "software"}) {
        SCOPED_TRACE(renderer);
        std::remove(out_.c_str());
        auto probe = StartProbe("wait", renderer);
        ASSERT_NE(window_, 0ul);
        EXPECT_TRUE(ShowsProbeScreen({63, 32, 0}));
        ASSERT_EQ(Xdotool("windowmove " + std::to_string(window_) + " 0 0"), 0);
        ASSERT_EQ(Xdotool("windowsize " + std::to_string(window_) + " 1020 760"), 0);
        EXPECT_TRUE(ShowsProbeScreen({63, 32, 0}));
        ASSERT_TRUE(xtest::SendClose(server_->display(), window_));
        EXPECT_EQ(probe->Wait(10'000), 255);
    }
}

// Is the cell's dot at scan line `line` lit?
bool Lit(const Image& image, int row, int column, double line) {
    auto layout = platform::screen::Fit(image.width, image.height, 720, 400);
    int x = layout.dest.x + static_cast<int>((column * 9 + 4.5) * layout.dest.w / 720);
    int y = layout.dest.y + static_cast<int>((row * 16 + line) * layout.dest.h / 400);
    Image::Pixel p = image.At(x, y);
    return p.r + p.g + p.b > 150;
}

// How fast they blink is the blink phase's (tested on given times); here: both phases of the
// cursor and of a blinking cell reach the window.
TEST_F(SdlWindow, TheCursorAndBlinkingCellsShowBothTheirPhases) {
    auto probe = StartProbe("wait");
    ASSERT_NE(window_, 0ul);
    bool cursorSeen[2] = {}, blinkSeen[2] = {};
    auto seenAll = [&] { return cursorSeen[0] && cursorSeen[1] && blinkSeen[0] && blinkSeen[1]; };
    // Only a guard against a hang: a busy machine takes as long as it takes.
    for (auto end = std::chrono::steady_clock::now() + 30s;
         !seenAll() && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms)) {
        Image image = xtest::Capture(server_->display(), window_);
        if (image.width == 0) continue;
        cursorSeen[Lit(image, 10, 0, 13.5)] = true;
        blinkSeen[Lit(image, 6, 0, 8)] = true;
    }
    EXPECT_TRUE(cursorSeen[0] && cursorSeen[1]) << "the cursor does not blink";
    EXPECT_TRUE(blinkSeen[0] && blinkSeen[1]) << "the blinking cell does not blink";
    ASSERT_TRUE(xtest::SendClose(server_->display(), window_));
    EXPECT_EQ(probe->Wait(10'000), 255);
}

TEST_F(SdlWindow, ClosingTheWindowIsAUserBreakTakenByTheProgram) {
    auto probe = StartProbe("keys");
    ASSERT_NE(window_, 0ul);
    ASSERT_TRUE(xtest::SendClose(server_->display(), window_));
    EXPECT_EQ(probe->Wait(10'000), 255);
    EXPECT_EQ(xtest::FindWindow(server_->display(), kTitle, 0), 0ul);
    EXPECT_EQ(xtest::FindWindow(server_->display(), kEndedTitle, 0), 0ul);
    EXPECT_TRUE(KeyLines().empty()) << "the break was read as a key";
}

// SIGTERM, SIGHUP or SIGINT closes the window as its close button does: the program takes the
// break and runs its exit routine, and the process then ends by the signal.
TEST_F(SdlWindow, AnEndingSignalClosesTheWindowAndTheProcessEndsByIt) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        std::remove(out_.c_str());
        auto probe = StartProbe("keys");
        ASSERT_NE(window_, 0ul);
        ASSERT_EQ(kill(probe->pid(), signal), 0);
        EXPECT_EQ(probe->Wait(10'000), 128 + signal);
        EXPECT_TRUE(xtest::WaitForLine(out_, "ended 255", 0)) << "the program did not take the break";
        EXPECT_EQ(xtest::FindWindow(server_->display(), kTitle, 0), 0ul);
        EXPECT_EQ(xtest::FindWindow(server_->display(), kEndedTitle, 0), 0ul);
    }
}

// How long the grace is, is the close grace's (tested on given times); here: a program that
// never looks is ended all the same, with the break's exit code.
TEST_F(SdlWindow, AProgramThatNeverLooksIsEndedByTheBreakAfterAGrace) {
    auto probe = StartProbe("idle");
    ASSERT_NE(window_, 0ul);
    ASSERT_TRUE(xtest::SendClose(server_->display(), window_));
    EXPECT_EQ(probe->Wait(30'000), 255);
    EXPECT_TRUE(xtest::WaitForLine(out_, "ended 255", 0));
}

TEST_F(SdlWindow, CtrlBreakAndCtrlCEndTheProgramAsAUserBreak) {
    for (const char* keys : {"ctrl+Pause", "ctrl+c"}) {
        SCOPED_TRACE(keys);
        std::remove(out_.c_str());
        auto probe = StartProbe("keys");
        ASSERT_NE(window_, 0ul);
        ASSERT_EQ(Xdotool(std::string("key ") + keys), 0);
        // The break leaves "^C" on the screen, which stays until a key.
        ASSERT_TRUE(xtest::WaitForLine(out_, "ended 255", 10'000));
        EXPECT_TRUE(probe->Running()) << "the window went with the program";
        ASSERT_EQ(Xdotool("key space"), 0);
        EXPECT_EQ(probe->Wait(10'000), 255);
        EXPECT_TRUE(KeyLines().empty()) << "the break was read as a key";
    }
}

// Real key events (not the key script's) and then the window goes, by a key at the end or by its
// close button, again and again: the exit code is the program's every time. (SDL wakes its event
// wait through a second X connection; a wake-up that reached a window already gone used to end
// the run with an X error and exit code 1.)
TEST_F(SdlWindow, TheExitCodeIsTheProgramsHoweverTheWindowGoesAfterRealKeys) {
    struct Ending {
        const char* name;
        bool byKey;  // q ends the program, then a key ends the lingering window; else closed
        int code;
    };
    const Ending endings[] = {{"a key after the end", true, 0}, {"the close button", false, 255}};
    for (int round = 0; round < 10; ++round)
        for (const Ending& ending : endings) {
            SCOPED_TRACE(testing::Message() << ending.name << ", round " << round);
            std::remove(out_.c_str());
            auto probe = StartProbe("wait");
            ASSERT_NE(window_, 0ul);
            ASSERT_EQ(Xdotool("key a b c"), 0);
            ASSERT_TRUE(xtest::WaitForLine(out_, "key 63", 10'000));
            if (ending.byKey) {
                ASSERT_EQ(Xdotool("key q"), 0);
                ASSERT_TRUE(xtest::WaitForLine(out_, "ended 0", 10'000));
                ASSERT_EQ(Xdotool("key space"), 0);
            } else {
                ASSERT_TRUE(xtest::SendClose(server_->display(), window_));
            }
            EXPECT_EQ(probe->Wait(30'000), ending.code);
            EXPECT_TRUE(xtest::WaitForLine(out_, "exit " + std::to_string(ending.code), 0));
        }
}

// Under this server OpenGL is drawn by the CPU, so the window takes the software renderer; the
// OpenGL driver's threads (one a core) must not stay for the whole run.
TEST_F(SdlWindow, TheOpenGlTurnedDownLeavesNoThreadsBehind) {
    auto probe = StartProbe("wait");
    ASSERT_NE(window_, 0ul);  // the renderer is chosen before the program starts
    const std::string tasks = "/proc/" + std::to_string(probe->pid()) + "/task";
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    for (const std::string& name : names) EXPECT_EQ(name.find("llvmpipe"), std::string::npos);
    EXPECT_LE(names.size(), 3u) << "threads of the window: " << names.size();
    ASSERT_TRUE(xtest::SendClose(server_->display(), window_));
    EXPECT_EQ(probe->Wait(10'000), 255);
}

}  // namespace
