// The graphics calls on a machine of the test's own: where the driver file is found and how a
// wrong one is refused, the six modes, the detect routines, set pixel and its clipping, and that
// leaving graphics gives back all it took, however many pictures follow.
#include "platform/bgi/graphics.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <filesystem>
#include <string>

#include "platform/bgi/driver_image.h"
#include "platform/dos/dosfs.h"
#include "platform/machine/machine.h"
#include "tests/common/scratch_dir.h"
#include "tests/common/process_usage.h"

namespace {

using vlmtest::ScratchDir;

// What the detect routine answers: plain functions, as the driver interface takes them.
int16_t detectAnswer = 0;
// Reads the global when called, so a test can change the answer between starts without installing
// the routine again.
int16_t Detect() {
    return detectAnswer;
}
// A negative answer other than -1; it has to end in kNotDetected just the same.
int16_t DetectNothing() {
    return -11;
}

// The driver file is written from the built-in image, so the tests need no data file.
std::string DriverBytes() {
    const bgi::DriverImage& image = bgi::Svga256Driver();
    return std::string(image.begin(), image.end());
}

std::string Dos(const std::string& hostPath) {
    std::string dos;
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(dosfs::ToDos(hostPath, dos), platform::IoError::None);
    return dos;
}

// The machine, its scope and a scratch directory with an empty DRV in it; each test writes the
// driver files it wants. Members are destroyed in reverse order, so the scope ends before its
// machine and the directory goes last.
class Graphics : public testing::Test {
  protected:
    Graphics() : pc_(platform::HeadlessOptions{}), scope_(pc_) {
        std::filesystem::create_directory(dir_.Path("DRV"));
        driverDirectory_ = Dos(dir_.Path("DRV"));
        // The global outlives a test, so an answer left by the one before must not leak into this
        // one.
        detectAnswer = 0;
        bgi::InstallUserDriver("svga256", Detect);
    }
    // InitGraph with detection from the driver directory; its graphics result.
    int16_t Start(int16_t mode = 0) {
        // The mode goes in through the detect routine, not through the argument. Reading the
        // result also resets it, so a second GraphResult after Start gives kOk.
        detectAnswer = mode;
        int16_t driver = bgi::kDetect, chosen = 0;
        bgi::InitGraph(driver, chosen, driverDirectory_);
        return bgi::GraphResult();
    }

    ScratchDir dir_;  // first: the machine starts in it
    platform::Machine pc_;
    platform::MachineScope scope_;
    std::string driverDirectory_;
};

// The two file fields name a kind that Contents understands, not the contents themselves.
struct DriverCase {
    const char* what;
    const char* inDriverDirectory;  // nullptr: no file there
    const char* inCurrentDirectory;
    int16_t result;
};

// Starts from the good image and spoils one thing; a kind not listed here, such as "good", leaves
// it whole. The checksum is never worked out again, yet "version" must give kInvalidVersion and
// not kInvalidDriver, so the loader has to judge byte 8 ahead of any checksum that covers it.
std::string Contents(const char* kind) {
    std::string bytes = DriverBytes();
    const std::string k = kind;
    if (k == "badChecksum") bytes[300] ^= 1;
    if (k == "short") bytes.pop_back();
    if (k == "long") bytes += '\0';
    if (k == "version") bytes[8] = 2;
    if (k == "other") bytes[12] = 'X';
    if (k == "text") bytes = "not a driver";
    return bytes;
}

// Joins the fixture to a case as its parameter, so that each case starts with a fresh machine and
// directory.
class DriverFileTest : public Graphics, public testing::WithParamInterface<DriverCase> {};

// The file's checksum is the usual CRC-32, so that other tools can check a driver file too.
TEST(DriverChecksum, IsTheUsualCrc32) {
    const std::string text = "123456789";
    // 0xCBF43926 is the well-known check value of CRC-32 for these nine digits; the string's
    // terminating zero is not counted in.
    EXPECT_EQ(bgi::Crc32({reinterpret_cast<const uint8_t*>(text.data()), text.size()}),
              0xCBF43926u);
    // For no bytes the inversions at start and end cancel out and leave 0.
    EXPECT_EQ(bgi::Crc32({}), 0u);
}

TEST_P(DriverFileTest, IsLoadedFromTheDriverDirectoryElseTheCurrentOneAndChecked) {
    const DriverCase& c = GetParam();
    // Lower case here and upper case in the current directory: the lookup has to find either
    // spelling.
    if (c.inDriverDirectory) dir_.Write("DRV/svga256.bgi", Contents(c.inDriverDirectory));
    if (c.inCurrentDirectory) dir_.Write("SVGA256.BGI", Contents(c.inCurrentDirectory));
    const size_t heapBefore = pc_.heap.used();
    // A mark on the text screen, by which the failing cases can tell that it was left alone.
    pc_.video.textMemory[0] = 'A';
    EXPECT_EQ(Start(2), c.result);
    if (c.result == bgi::kOk) {
        EXPECT_EQ(pc_.video.info.mode, platform::vmode::kSvga640x480);
        // Exactly the file's size is taken from the heap while graphics is on.
        EXPECT_EQ(pc_.heap.used(), heapBefore + bgi::kDriverFileBytes);
    } else {
        // Nothing kept, and the screen is the one before.
        EXPECT_TRUE(pc_.video.info.text);
        EXPECT_EQ(pc_.video.textMemory[0], 'A');
        EXPECT_EQ(pc_.heap.used(), heapBefore);
        EXPECT_FALSE(pc_.graphics.active);
    }
}

// The parameter's first field becomes part of the test's name, so it must be unique and hold only
// letters, digits or underscores. In the third case a good file waits in the current directory,
// but the search has to stop at the broken one.
INSTANTIATE_TEST_SUITE_P(
    Files, DriverFileTest,
    testing::Values(DriverCase{"InTheDriverDirectory", "good", nullptr, bgi::kOk},
                    DriverCase{"OnlyInTheCurrentDirectory", nullptr, "good", bgi::kOk},
                    DriverCase{"ABrokenOneInTheDriverDirectoryIsNotPassedOver", "badChecksum",
                               "good", bgi::kInvalidDriver},
                    DriverCase{"Nowhere", nullptr, nullptr, bgi::kFileNotFound},
                    DriverCase{"BadChecksum", "badChecksum", nullptr, bgi::kInvalidDriver},
                    DriverCase{"OneByteShort", "short", nullptr, bgi::kInvalidDriver},
                    DriverCase{"OneByteLong", "long", nullptr, bgi::kInvalidDriver},
                    DriverCase{"NotADriver", "text", nullptr, bgi::kInvalidDriver},
                    DriverCase{"AnotherDriver", "other", nullptr, bgi::kInvalidDriver},
                    DriverCase{"AnotherLayout", "version", nullptr, bgi::kInvalidVersion}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Graphics, EachModeIsItsVideoModeClearedWithTheVgaColours) {
    dir_.Write("DRV/svga256.bgi", DriverBytes());
    struct {
        int16_t mode;
        uint8_t bios;
        int width, height;
    } const modes[] = {{0, 0x13, 320, 200}, {1, 0x5C, 640, 400},  {2, 0x5D, 640, 480},
                       {3, 0x5E, 800, 600}, {4, 0x62, 1024, 768}, {5, 0x5B, 640, 350}};
    for (const auto& m : modes) {
        // Spoils a colour first, so that finding 42, 42, 42 below shows that InitGraph loads the
        // palette again in each round.
        pc_.dac.Set(7, {1, 2, 3});
        detectAnswer = m.mode;
        // The mode starts at -1, so the right number afterwards can only have come from the
        // detection.
        int16_t driver = bgi::kDetect, mode = -1;
        // No text mode is set between rounds: from the second on, InitGraph is called with
        // graphics already on and has to switch directly.
        bgi::InitGraph(driver, mode, driverDirectory_);
        ASSERT_EQ(bgi::GraphResult(), bgi::kOk) << m.mode;
        EXPECT_EQ(driver, bgi::kFirstUserDriver);
        EXPECT_EQ(mode, m.mode);
        EXPECT_EQ(pc_.video.info.mode, m.bios);
        // A count of pixels, not the last coordinate: mode 0 gives 320, and its last column is
        // 319.
        EXPECT_EQ(bgi::MaxWidth(), m.width);
        EXPECT_EQ(bgi::MaxHeight(), m.height);
        EXPECT_EQ(pc_.video.pixels.size(), static_cast<size_t>(m.width) * m.height);
        EXPECT_EQ(pc_.video.pixels.at(0), 0);
        EXPECT_EQ(pc_.dac.Get(7), (platform::Rgb{42, 42, 42}));
        // The far corner must land on the last byte of the buffer, which fails if the row length
        // or the clipping limit is off by one.
        bgi::PutPixel(m.width - 1, m.height - 1, 9);
        EXPECT_EQ(pc_.video.pixels.back(), 9);
    }
}

TEST_F(Graphics, ADetectionThatFindsNoModeOrAnUnknownOneStartsNothing) {
    dir_.Write("DRV/svga256.bgi", DriverBytes());
    // The modes run from 0 to 5, so 6 is the first unknown one. It gives another error than a
    // negative answer, which means that nothing was detected.
    EXPECT_EQ(Start(6), bgi::kInvalidMode);
    EXPECT_EQ(Start(-1), bgi::kNotDetected);
    EXPECT_TRUE(pc_.video.info.text);
    EXPECT_EQ(pc_.heap.used(), 0u);
    // A driver number nobody installed.
    int16_t driver = 3, mode = 0;
    bgi::InitGraph(driver, mode, driverDirectory_);
    EXPECT_EQ(bgi::GraphResult(), bgi::kInvalidDriver);
    // A failure is also written into the caller's driver variable, so it has to be set again
    // before another try.
    EXPECT_EQ(driver, bgi::kInvalidDriver);
    // The result is read once.
    EXPECT_EQ(bgi::GraphResult(), bgi::kOk);
}

TEST_F(Graphics, InstallingTheNameAgainInAnyCaseReplacesItsDetectRoutine) {
    dir_.Write("DRV/svga256.bgi", DriverBytes());
    EXPECT_EQ(bgi::InstallUserDriver("SVGA256", DetectNothing), bgi::kFirstUserDriver);
    // The answer 3 would be a good mode. Getting kNotDetected shows that the routine installed
    // last is the one called.
    EXPECT_EQ(Start(3), bgi::kNotDetected);
    EXPECT_EQ(bgi::InstallUserDriver("Svga256", Detect), bgi::kFirstUserDriver);
    EXPECT_EQ(Start(3), bgi::kOk);
    // Three installs under one name, the fixture's included, leave a single entry, and its number
    // stays the same.
    EXPECT_EQ(pc_.graphics.userDrivers.size(), 1u);
    // The driver by its number, with the mode given.
    int16_t driver = bgi::kFirstUserDriver, mode = 1;
    bgi::InitGraph(driver, mode, driverDirectory_);
    EXPECT_EQ(bgi::GraphResult(), bgi::kOk);
    // The detect routine would still answer 3, which is 800x600. Getting 640x400 shows that a
    // driver asked for by number takes the caller's mode.
    EXPECT_EQ(pc_.video.info.mode, platform::vmode::kSvga640x400);
    // Another name needs a file of its own name, and a file of that name is not our driver.
    EXPECT_EQ(bgi::InstallUserDriver("vesa", Detect), bgi::kFirstUserDriver + 1);
    driver = bgi::kFirstUserDriver + 1;
    bgi::InitGraph(driver, mode, driverDirectory_);
    EXPECT_EQ(bgi::GraphResult(), bgi::kFileNotFound);
    dir_.Write("DRV/VESA.BGI", DriverBytes());
    // Set again because the failed call above replaced it with an error code.
    driver = bgi::kFirstUserDriver + 1;
    bgi::InitGraph(driver, mode, driverDirectory_);
    EXPECT_EQ(bgi::GraphResult(), bgi::kInvalidDriver);
}

TEST_F(Graphics, AHeapTooSmallForTheDriverIsNotEnoughMemory) {
    dir_.Write("DRV/svga256.bgi", DriverBytes());
    pc_.heap.SetCeiling(bgi::kDriverFileBytes - 1);
    EXPECT_EQ(Start(0), bgi::kNoLoadMemory);
    EXPECT_TRUE(pc_.video.info.text);
    // Exactly enough. This start succeeds only if the refused one before it left nothing on the
    // heap.
    pc_.heap.SetCeiling(bgi::kDriverFileBytes);
    EXPECT_EQ(Start(0), bgi::kOk);
}

TEST_F(Graphics, PixelsOffTheScreenAreDroppedAndNoneIsSetWithoutGraphics) {
    dir_.Write("DRV/svga256.bgi", DriverBytes());
    bgi::PutPixel(0, 0, 5);  // text mode: nothing to draw on
    EXPECT_EQ(pc_.video.textMemory[0], ' ');
    ASSERT_EQ(Start(0), bgi::kOk);
    // Returns a copy, so blank below is a snapshot and does not change with the screen.
    const auto pixels = [&] { return pc_.video.pixels; };
    const std::vector<uint8_t> blank = pixels();
    // The first four lie just outside each edge. Cut to 16 bits, 65536 would become column 0 and
    // 65536 + 199 row 199, both on the screen, so the clipping has to look at the full 32 bits.
    for (auto [x, y] : {std::pair<int32_t, int32_t>{-1, 0},
                        {0, -1},
                        {320, 0},
                        {0, 200},
                        {65536, 0},
                        {0, 65536 + 199},
                        {65535, 65535},
                        {-32768, 10}})
        bgi::PutPixel(x, y, 7);
    EXPECT_EQ(pixels(), blank);
    bgi::PutPixel(0, 0, 1);
    bgi::PutPixel(319, 0, 2);
    bgi::PutPixel(0, 199, 3);
    bgi::PutPixel(319, 199, 4);
    bgi::PutPixel(100, 50, 255);
    EXPECT_EQ(pc_.video.pixels[0], 1);
    EXPECT_EQ(pc_.video.pixels[319], 2);
    EXPECT_EQ(pc_.video.pixels[199 * 320], 3);
    EXPECT_EQ(pc_.video.pixels[199 * 320 + 319], 4);
    EXPECT_EQ(pc_.video.pixels[50 * 320 + 100], 255);
}

// Draws the same rows twice, once by PutPixelRow and once pixel by pixel, and compares the whole
// screens; PutPixel's own clipping is the measure.
TEST_F(Graphics, ARowOfPixelsIsClippedAsEachPixelWouldBe) {
    dir_.Write("DRV/svga256.bgi", DriverBytes());
    const std::vector<uint8_t> colours = {1, 2, 3, 4, 5, 6, 7, 8};
    bgi::PutPixelRow(0, 0, colours);  // text mode: nothing to draw on
    EXPECT_EQ(pc_.video.textMemory[0], ' ');
    ASSERT_EQ(Start(0), bgi::kOk);
    struct Row {
        int32_t x, y;
    };
    // Across the left and right edges, off every side, far off in both directions.
    const std::vector<Row> rows = {{-3, 0},         {316, 1}, {100, 2},   {-8, 3},
                                   {320, 4},        {5, -1},  {5, 200},   {-2147483647, 5},
                                   {2147483640, 6}, {0, 199}, {-70000, 7}};
    for (const Row& row : rows) bgi::PutPixelRow(row.x, row.y, colours);
    const std::vector<uint8_t> byRows = pc_.video.pixels;
    // Leaving graphics and starting again gives a cleared screen, so that nothing drawn by rows
    // can hide a pixel missing from the second pass.
    bios::SetMode(platform::vmode::kText80x25);
    ASSERT_EQ(Start(0), bgi::kOk);
    // The sum is made in 64 bits and then narrowed. The largest, 2147483640 + 7, is exactly
    // INT32_MAX and still fits.
    for (const Row& row : rows)
        for (size_t i = 0; i < colours.size(); ++i)
            bgi::PutPixel(static_cast<int32_t>(row.x + static_cast<int64_t>(i)), row.y, colours[i]);
    EXPECT_EQ(pc_.video.pixels, byRows);
    // Fixed spots, in case both ways go wrong alike. The row at -3 loses three colours, so column
    // 0 gets the fourth; the row at 316 reaches column 319 with its fourth; the one at 100 ends in
    // column 107 with its eighth.
    EXPECT_EQ(byRows[0], 4);
    EXPECT_EQ(byRows[320 + 319], 4);
    EXPECT_EQ(byRows[2 * 320 + 107], 8);
}

TEST_F(Graphics, ARowOfPixelsIsSetAsThatManySinglePixelsWouldBe) {
    dir_.Write("DRV/svga256.bgi", DriverBytes());
    const std::vector<uint8_t> colours = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    bgi::PutPixelRow(0, 0, colours);  // text mode: nothing to draw on
    EXPECT_EQ(pc_.video.textMemory[0], ' ');
    ASSERT_EQ(Start(0), bgi::kOk);
    // Rows across either edge, off the screen, and beyond the range of 16-bit coordinates.
    const std::vector<std::pair<int32_t, int32_t>> places = {
        {0, 0},           {315, 5}, {-4, 9},  {-10, 12},         {320, 14},       {-2147483647, 15},
        {2147483640, 16}, {0, -1},  {0, 200}, {100, 65536 + 20}, {65536 + 3, 30}, {310, 199}};
    // Ten pixels from -10 end at column -1, just short of the screen, and ten from 310 end exactly
    // on its last pixel. 65536 + 3 and 65536 + 20 would appear at column 3 and row 20 if cut to 16
    // bits.
    for (const auto& [x, y] : places) bgi::PutPixelRow(x, y, colours);
    const std::vector<uint8_t> rows = pc_.video.pixels;
    // Blanks the buffer in place, so graphics stays on for the second pass.
    std::fill(pc_.video.pixels.begin(), pc_.video.pixels.end(), 0);
    // The condition inside skips a pixel whose column would pass INT32_MAX: from 2147483640 the
    // offsets 0 to 7 are drawn, 8 and 9 are not.
    for (const auto& [x, y] : places)
        for (int32_t i = 0; i < 10; ++i)
            if (x <= INT32_MAX - i) bgi::PutPixel(x + i, y, colours[i]);
    EXPECT_EQ(rows, pc_.video.pixels);
    // Column 315 + 4 is 319 and -4 + 4 is 0, so the fifth colour sits at the right edge in row 5
    // and at the left edge in row 9.
    EXPECT_EQ(pc_.video.pixels[5 * 320 + 319], 5);
    EXPECT_EQ(pc_.video.pixels[9 * 320 + 0], 5);
}

TEST_F(Graphics, AModeSetLeavesGraphicsAndGivesTheDriverBack) {
    dir_.Write("DRV/svga256.bgi", DriverBytes());
    ASSERT_EQ(Start(4), bgi::kOk);
    // Only the driver counts here, even at 1024x768: the picture's memory is not taken from this
    // heap.
    EXPECT_EQ(pc_.heap.used(), bgi::kDriverFileBytes);
    bios::SetMode(platform::vmode::kText80x25);
    EXPECT_EQ(pc_.heap.used(), 0u);
    EXPECT_FALSE(pc_.graphics.active);
    EXPECT_EQ(bgi::MaxWidth(), 0);
    // Even a mode of the same size is no longer the driver's.
    ASSERT_EQ(Start(0), bgi::kOk);
    bios::SetMode(platform::vmode::kVga320x200);
    bgi::PutPixel(1, 1, 9);
    // Pixel (1, 1) is at 1 * 320 + 1 = 321. It stays 0 although the size matches, because the
    // program set this mode itself.
    EXPECT_EQ(pc_.video.pixels[321], 0);
    EXPECT_EQ(pc_.heap.used(), 0u);
    // A failed start after a good one leaves nothing either.
    ASSERT_EQ(Start(2), bgi::kOk);
    std::filesystem::remove(dir_.Path("DRV/svga256.bgi"));
    // Called with the previous picture still up, so the failure has to give back that driver as
    // well.
    EXPECT_EQ(Start(2), bgi::kFileNotFound);
    EXPECT_EQ(pc_.heap.used(), 0u);
    EXPECT_FALSE(pc_.graphics.active);
}

using vlmtest::LiveBytes;
using vlmtest::OpenDescriptors;

TEST_F(Graphics, FiftyPicturesInARowTakeNoMoreThanOne) {
    dir_.Write("DRV/svga256.bgi", DriverBytes());
    // An ASSERT in here leaves only the lambda; the loop that called it goes on.
    const auto cycle = [&](int i) {
        ASSERT_EQ(Start(static_cast<int16_t>(i % 6)), bgi::kOk);
        bgi::PutPixel(10, 10, static_cast<uint8_t>(i));
        bios::SetMode(platform::vmode::kText80x25);
    };
    // One round through all six modes first, so that whatever is allocated once and kept is
    // already there when the counts are taken.
    for (int i = 0; i < 6; ++i) cycle(i);
    const size_t heapBefore = pc_.heap.used(), liveBefore = LiveBytes();
    const size_t descriptorsBefore = OpenDescriptors();
    for (int i = 0; i < 50; ++i) cycle(i);
    EXPECT_EQ(pc_.heap.used(), heapBefore);
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
    // One 1024x768 screen kept a cycle would be 39 MB over the fifty.
    EXPECT_LT(LiveBytes(), liveBefore + 64 * 1024);
}

}  // namespace
