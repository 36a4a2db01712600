// What the picture decoders share, on a machine of the test's own: the mode and centring by the
// picture's size, the colour table into the DAC, the read buffer and its end, the Esc test on the
// program clock, the start of graphics from the driver's folder and its failure line, and the
// PCX and GIF frames around their decoders.
#include "viewer/content/picture_frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/video_mode.h"
#include "platform/bgi/driver_image.h"
#include "platform/dos/console.h"
#include "platform/hardware/keyboard.h"
#include "tests/viewer/viewer_test_support.h"
#include "viewer/content/viewers.h"
#include "viewer/shell/driver_file.h"

namespace {

using platform::IoError;
using vlmtest::ViewerMachine;

// ---- mode and offsets

struct ModeCase {
    uint16_t width, height;
    PictureMode requested;
    PictureMode mode;
    uint16_t screenWidth, screenHeight;
    uint16_t offsetX, offsetY;
};

class ModeTest : public testing::TestWithParam<ModeCase> {};

TEST_P(ModeTest, PicksTheFirstScreenThatHoldsThePictureAndCentresIt) {
    const ModeCase& c = GetParam();
    const PictureScreen screen = ChoosePictureMode(c.width, c.height, c.requested);
    EXPECT_EQ(screen.mode, c.mode);
    EXPECT_EQ(screen.width, c.screenWidth);
    EXPECT_EQ(screen.height, c.screenHeight);
    const PictureOffsets offsets = CentrePicture(screen, c.width, c.height);
    EXPECT_EQ(offsets.x, c.offsetX);
    EXPECT_EQ(offsets.y, c.offsetY);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ModeTest,
    testing::Values(
        ModeCase{320, 200, 255, 0, 320, 200, 0, 0}, ModeCase{321, 200, 255, 5, 640, 350, 159, 75},
        ModeCase{640, 350, 255, 5, 640, 350, 0, 0}, ModeCase{640, 360, 255, 1, 640, 400, 0, 20},
        ModeCase{640, 480, 255, 2, 640, 480, 0, 0}, ModeCase{800, 500, 255, 3, 800, 600, 0, 50},
        ModeCase{1024, 768, 255, 4, 1024, 768, 0, 0},
        // Too large for every screen: the largest, cut off at the right and bottom.
        ModeCase{1600, 1200, 255, 4, 1024, 768, 0, 0},
        ModeCase{1025, 10, 255, 4, 1024, 768, 0, 379},
        ModeCase{65535, 65535, 255, 4, 1024, 768, 0, 0}, ModeCase{0, 0, 255, 0, 320, 200, 160, 100},
        // A mode asked for is taken whatever the picture's size.
        ModeCase{10, 10, 3, 3, 800, 600, 395, 295}, ModeCase{1600, 1200, 0, 0, 320, 200, 0, 0}));

// ---- the colour table

// A picture file of the test's own, open for reading at `position`.
dos::File OpenAt(const ViewerMachine& run, const std::string& bytes, uint32_t position = 0) {
    run.dir().Write("PIC.DAT", bytes);
    dos::File file;
    EXPECT_EQ(dos::Open("PIC.DAT", dos::OpenMode::Read, file), IoError::None);
    EXPECT_EQ(file.Seek(position), IoError::None);
    return file;
}

TEST(LoadDacPalette, SendsEveryByteShiftedInFileOrderFromEntryZero) {
    ViewerMachine run;
    bios::SetMode(platform::vmode::kVga320x200);
    const platform::Rgb third = run.pc().dac.Get(2);
    dos::File file = OpenAt(run, std::string("xx\xFF\x80\x07\x03\x00\xFC", 8) + "next", 2);
    EXPECT_TRUE(LoadDacPalette(file, 6));
    EXPECT_EQ(run.pc().dac.Get(0), (platform::Rgb{63, 32, 1}));
    EXPECT_EQ(run.pc().dac.Get(1), (platform::Rgb{0, 0, 63}));
    EXPECT_EQ(run.pc().dac.Get(2), third);  // beyond the table: the mode's own
    // The file goes on after the table, and the block is given back.
    uint8_t after = 0;
    uint32_t moved = 0;
    ASSERT_EQ(file.Read(&after, 1, moved), IoError::None);
    EXPECT_EQ(after, 'n');
    EXPECT_EQ(run.pc().heap.used(), 0u);
}

TEST(LoadDacPalette, AFileThatEndsInsideTheTableLeavesTheDacAsItWas) {
    ViewerMachine run;
    bios::SetMode(platform::vmode::kVga320x200);
    const platform::Rgb first = run.pc().dac.Get(0);
    dos::File file = OpenAt(run, std::string(767, '\xFF'));
    EXPECT_FALSE(LoadDacPalette(file, 768));
    EXPECT_EQ(run.pc().dac.Get(0), first);
    EXPECT_EQ(run.pc().heap.used(), 0u);
}

// ---- the read buffer

std::string Pattern(size_t bytes) {
    std::string text(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>(i * 7 % 251);
    return text;
}

// Every byte the reader hands out until it ends.
std::string ReadAll(PictureReader& reader, size_t limit = 1 << 20) {
    std::string bytes;
    uint8_t byte = 0;
    while (bytes.size() < limit && reader.NextPictureByte(byte)) bytes += static_cast<char>(byte);
    return bytes;
}

struct ReaderCase {
    const char* what;
    size_t fileBytes;
    uint32_t start;      // where the data begins
    uint32_t dataBytes;  // as the decoder names them
    size_t blockBytes;
    size_t handedOut;  // before the end
};

class ReaderTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTest, HandsOutTheDataThroughItsBlockAndThenEnds) {
    const ReaderCase& c = GetParam();
    ViewerMachine run;
    const std::string contents = Pattern(c.fileBytes);
    dos::File file = OpenAt(run, contents, c.start);
    PictureReader reader;
    EXPECT_EQ(reader.Start(file, c.dataBytes), c.handedOut > 0);
    EXPECT_EQ(reader.blockBytes(), c.blockBytes);
    EXPECT_EQ(run.pc().heap.used(), c.blockBytes);
    const std::string bytes = ReadAll(reader);
    EXPECT_EQ(bytes.size(), c.handedOut);
    EXPECT_TRUE(bytes == contents.substr(c.start, c.handedOut)) << "the bytes differ";
    // Once ended it stays ended: nothing stale comes out.
    uint8_t byte = 0xAA;
    EXPECT_FALSE(reader.NextPictureByte(byte));
    EXPECT_EQ(byte, 0xAA);
    EXPECT_TRUE(reader.ended());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReaderTest,
    testing::Values(
        // The PCX case: header before, palette behind, the data in between.
        ReaderCase{"ASmallPicture", 128 + 1000 + 769, 128, 1000 + 1, 1001, 1001},
        ReaderCase{"SeveralBlocks", 3 * 49152 + 2000, 128, 3 * 49152 + 1000, 49152,
                   3 * 49152 + 1000},
        ReaderCase{"ExactlyTwoBlocks", 2 * 49152 + 10, 10, 2 * 49152, 49152, 2 * 49152},
        // The GIF case: to the end of the file, which ends inside the last block.
        ReaderCase{"ToTheFilesEnd", 100000, 800, 100000 - 800, 49152, 100000 - 800},
        // More data named than the file holds: it ends where the file does.
        ReaderCase{"AFileCutShort", 60000, 0, 200000, 49152, 60000},
        ReaderCase{"AFileCutShortInsideTheFirstBlock", 500, 100, 1000, 1000, 400},
        ReaderCase{"NoDataNamed", 500, 100, 0, 0, 0},
        ReaderCase{"NothingLeftInTheFile", 500, 500, 10, 10, 0}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(EndPictureDrawing, GivesTheBlockBackClosesTheFileAndDropsTheKeysTyped) {
    ViewerMachine run;
    dos::File file = OpenAt(run, Pattern(70000));
    PictureReader reader;
    ASSERT_TRUE(reader.Start(file, 70000));
    EXPECT_EQ(run.pc().heap.used(), 49152u);
    run.pc().keyboard.Push({0x1B, 0x01});
    run.pc().keyboard.Push({'a', 0x1E});
    EndPictureDrawing(reader, file);
    EXPECT_EQ(run.pc().heap.used(), 0u);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(run.pc().keyboard.Empty());
    uint8_t byte = 0;
    EXPECT_FALSE(reader.NextPictureByte(byte));
}

// ---- Esc

TEST(EscHeld, AnswersThePressCodeOfEscInPort60hOnly) {
    ViewerMachine run;
    for (auto [code, held] :
         {std::pair<uint8_t, bool>{0x01, true}, {0x81, false}, {0x1C, false}, {0x00, false}}) {
        run.pc().keyboard.SetScanCode(code);
        EXPECT_EQ(EscHeld(), held) << int(code);
    }
    EXPECT_TRUE(run.pc().keyboard.Empty());
}

TEST(EscHeld, AScriptsTimedHoldAndReleaseLandInsideALoopThatOnlyReadsThePort) {
    ViewerMachine run("wait:50 hold:Esc wait:10 release:Esc");
    const int64_t start = run.pc().clock.Now();
    long reads = 0;
    while (!EscHeld() && reads < 10'000'000) ++reads;
    const int64_t heldAt = run.pc().clock.Now();
    EXPECT_GE(heldAt, 50'000);
    EXPECT_LT(heldAt, start + 51'000);
    // Every read took a little program time.
    EXPECT_GT(reads, 1000);
    while (EscHeld() && reads < 20'000'000) ++reads;
    EXPECT_GE(run.pc().clock.Now(), heldAt + 10'000);
    EXPECT_LT(run.pc().clock.Now(), heldAt + 11'000);
    // A hold is the port alone: nothing was typed.
    EXPECT_TRUE(run.pc().keyboard.Empty());
}

// What a loop that tests for Esc at every step sees: after how many reads the hold and the
// release, and the program time at the end, three reads after the release.
struct EscTimeline {
    long heldAfter = 0, releasedAfter = 0;
    int64_t endAt = 0;
    friend bool operator==(const EscTimeline&, const EscTimeline&) = default;
};

template <typename Held>
EscTimeline WatchForEsc(const Held& held) {
    EscTimeline seen;
    while (!held() && seen.heldAfter < 10'000'000) ++seen.heldAfter;
    seen.releasedAfter = seen.heldAfter;
    while (held() && seen.releasedAfter < 20'000'000) ++seen.releasedAfter;
    for (int i = 0; i < 3; ++i) held();
    return seen;
}

TEST(EscWatch, SeesAndCostsExactlyWhatAsManyEscHeldCallsDo) {
    // The loop starts this long before the hold is due, in the middle of a batch of reads: the
    // watch's batches keep in step with the reads made before it.
    for (int64_t lead : {10'000, 20, 0}) {
        SCOPED_TRACE(lead);
        const auto watchFor = [&](bool watched) {
            ViewerMachine run("wait:50 hold:Esc wait:10 release:Esc");
            while (run.pc().clock.Now() < 50'000 - lead || run.pc().keyboard.ReadsUntilTurn() != 11)
                kbd::Port60();
            EscTimeline seen;
            if (watched) {
                EscWatch watch;
                seen = WatchForEsc([&] { return watch.Held(); });
            } else {
                seen = WatchForEsc([] { return EscHeld(); });
            }
            // The watch's reads since its last batch are counted when it goes.
            seen.endAt = run.pc().clock.Now();
            return seen;
        };
        const EscTimeline byEscHeld = watchFor(false), byWatch = watchFor(true);
        EXPECT_GT(byEscHeld.releasedAfter, byEscHeld.heldAfter + 1000);
        EXPECT_EQ(byWatch, byEscHeld);
    }
}

// ---- the graphics start

int16_t detectAnswerSeen = -1;
PictureMode testDetectAnswer = 0;
int16_t TestDetect() {
    detectAnswerSeen = testDetectAnswer;
    return testDetectAnswer;
}

TEST(StartPictureGraphics, StartsTheChosenModeFromTheDriverDirectory) {
    ViewerMachine run;
    ViewerScope scope(run.state);
    run.state.startDirectory = dos::CurrentDirectory();
    WriteDriverFile();
    ASSERT_TRUE(StartPictureGraphics(run.state.driverDirectory, 5, testDetectAnswer, TestDetect));
    EXPECT_EQ(testDetectAnswer, 5);
    EXPECT_EQ(detectAnswerSeen, 5);
    EXPECT_EQ(run.pc().video.info.mode, platform::vmode::kSvga640x350);
    // The next picture in another mode, with the driver installed again.
    ASSERT_TRUE(StartPictureGraphics(run.state.driverDirectory, 0, testDetectAnswer, TestDetect));
    EXPECT_EQ(run.pc().video.info.mode, platform::vmode::kVga320x200);
    EXPECT_EQ(run.pc().graphics.userDrivers.size(), 1u);
}

TEST(StartPictureGraphics, FindsTheDriverInTheStartDirectoryAfterTheUserMovedElsewhere) {
    ViewerMachine run;
    ViewerScope scope(run.state);
    std::filesystem::create_directory(run.dir().Path("ART"));
    run.state.startDirectory = dos::CurrentDirectory();
    WriteDriverFile();
    ASSERT_EQ(dos::ChangeDirectory("ART"), IoError::None);  // what F4 does
    EXPECT_TRUE(StartPictureGraphics(Viewer().driverDirectory, 2, testDetectAnswer, TestDetect));
    EXPECT_EQ(run.pc().video.info.mode, platform::vmode::kSvga640x480);
}

struct FailureCase {
    const char* what;
    bool writeDriver;
    std::string damage;  // what is done to the driver file
};

class StartFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(StartFailureTest, WritesTheFailureLineOnTheBrowserScreenAndKeepsNothing) {
    ViewerMachine run;
    ViewerScope scope(run.state);
    run.state.startDirectory = dos::CurrentDirectory();
    WriteDriverFile();
    const std::string path = run.dir().Path("svga256.bgi");
    std::string driver = run.dir().Read("svga256.bgi");
    if (GetParam().damage == "missing") std::filesystem::remove(path);
    if (GetParam().damage == "checksum")
        driver[1000] ^= 0x40, run.dir().Write("svga256.bgi", driver);
    if (GetParam().damage == "size") run.dir().Write("svga256.bgi", driver.substr(0, 8000));
    const std::string row5 = run.Row(5);
    console::GotoXY(1, 10);
    EXPECT_FALSE(StartPictureGraphics(run.state.driverDirectory, 0, testDetectAnswer, TestDetect));
    EXPECT_TRUE(run.pc().video.info.text);
    EXPECT_EQ(run.Row(10).substr(0, 42), std::string(kUnsupportedModeLine) + " ");
    EXPECT_EQ(console::WhereY(), 11);
    EXPECT_EQ(console::WhereX(), 1);
    EXPECT_EQ(run.Row(5), row5);
    EXPECT_EQ(run.pc().heap.used(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Drivers, StartFailureTest,
                         testing::Values(FailureCase{"Missing", true, "missing"},
                                         FailureCase{"BadChecksum", true, "checksum"},
                                         FailureCase{"WrongSize", true, "size"}),
                         [](const auto& info) { return std::string(info.param.what); });

// ---- the frames

// The key script, watched: the text screen as it was when the script typed its first key.
class ScreenAtKeyWait : public platform::KeyFeed {
  public:
    explicit ScreenAtKeyWait(std::string_view keys) : script_(platform::MakeKeyScript(keys)) {}
    void OnKeyWait(platform::Machine& machine, platform::KeyLook look) override {
        const auto text = machine.video.textMemory;
        const uint8_t mode = machine.video.info.mode;
        script_->OnKeyWait(machine, look);
        if (!typed && !machine.keyboard.Empty()) {
            typed = true;
            textAtWait = text;
            modeAtWait = mode;
        }
    }
    void OnKeyTaken() override { script_->OnKeyTaken(); }
    void OnPump(platform::Machine& machine) override { script_->OnPump(machine); }
    bool Done() const override { return script_->Done(); }
    std::string Row(int row) const {
        std::string text;
        for (int c = 0; c < 80; ++c)
            text += static_cast<char>(textAtWait[((row - 1) * 80 + c) * 2]);
        return text;
    }
    bool typed = false;
    std::array<uint8_t, platform::Video::kTextMemoryBytes> textAtWait{};
    uint8_t modeAtWait = 0;

  private:
    std::unique_ptr<platform::KeyFeed> script_;
};

TEST(ViewGifFile, ReportsAHeaderErrorAtTheCursorThenWaitsForAFreshKeyAndRestoresTheStartMode) {
    ViewerMachine run;
    ViewerScope scope(run.state);
    RecordStartMode();
    run.state.startDirectory = dos::CurrentDirectory();
    WriteDriverFile();
    auto feed = std::make_unique<ScreenAtKeyWait>("x");
    ScreenAtKeyWait& keys = *feed;
    run.pc().keyFeed = std::move(feed);
    console::GotoXY(1, 7);
    // A key typed before does not end the picture.
    run.pc().keyboard.Push({'a', 0x1E});
    ViewGifFile("MISSING.GIF");
    ASSERT_TRUE(keys.typed);
    EXPECT_TRUE(keys.Done());
    EXPECT_EQ(keys.Row(7).substr(0, 34), "An error ocured: cannot open file ");
    EXPECT_EQ(keys.Row(8).substr(0, 20), std::string(20, ' '));
    EXPECT_EQ(keys.modeAtWait, platform::vmode::kText80x25);
    // The fresh key is taken too, and the screen is the start mode's again, cleared.
    EXPECT_TRUE(run.pc().keyboard.Empty());
    EXPECT_EQ(run.pc().video.info.mode, platform::vmode::kText80x25);
    EXPECT_EQ(run.Row(7), std::string(80, ' '));
}

TEST(ViewPcxFile, ReadsOneCharacterAndFlushesNothing) {
    ViewerMachine run;
    ViewerScope scope(run.state);
    run.state.startDirectory = dos::CurrentDirectory();
    WriteDriverFile();
    // An extended key: its 0 is read, its scan code stays for the browser to drop.
    run.pc().keyboard.Push({0x00, 0x48});
    run.pc().keyboard.Push({'b', 0x30});
    ViewPcxFile("MISSING.PCX");
    EXPECT_TRUE(console::KeyPressed());
    EXPECT_EQ(console::ReadKey(), 0x48);
    EXPECT_EQ(run.pc().keyboard.Count(), 1u);
    EXPECT_EQ(run.pc().keyboard.Front().ch, 'b');
}

}  // namespace
