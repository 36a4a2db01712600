#include "platform/display/snapshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display/render.h"
#include "platform/machine/machine.h"
#include "tests/platform/display/mode_sizes.h"
#include "tests/platform/display/png_reading.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using Picture = vlmtest::DecodedPng;
using vlmtest::Pixel;

// `body` in a child process, for what changes the whole process (limits, signals); its exit code.
int InChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The code points of one UTF-8 line.
std::u32string DecodeUtf8(const std::string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            c = c << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        out += c;
        i += extra + 1;
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the last line ends with a line feed";
    return lines;
}

struct SnapshotTest : vlmtest::MachineWithFolder {
    Picture Snap(const std::string& name) {
        std::string error;
        EXPECT_TRUE(WriteSnap(pc, (dir / name).string(), &error)) << error;
        return vlmtest::DecodePng(dir / name);
    }

    // Every cell another character and attribute, so that a snap or a dump is many kilobytes.
    void FillWithNoise() {
        for (int i = 0; i < 80 * 25; ++i)
            pc.video.PutCell(i / 80, i % 80,
                             {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7)});
    }

    using Writer = std::function<bool(const std::string& path, std::string* error)>;

    // A write that fails on a full disk and one into a pipe whose reader goes away: both are
    // reported with the file's name; the half-written file is removed, the pipe is left alone
    // (a failed write never removes what is not a regular file, a device for one).
    void ExpectFailedWritesReported(const Writer& write) {
        const std::string whole = (dir / "whole").string();
        ASSERT_TRUE(write(whole, nullptr));
        const uintmax_t size = fs::file_size(whole);

        const std::string full = (dir / "full").string();
        EXPECT_EQ(InChild([&] {
                      // A disk that fills up half way: the file may not grow past that.
                      signal(SIGXFSZ, SIG_IGN);
                      const rlimit limit{size / 2, size / 2};
                      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
                      std::string error;
                      if (write(full, &error)) return 2;
                      if (error.find(full) == std::string::npos) return 3;
                      return fs::exists(full) ? 4 : 0;
                  }),
                  0)
            << "on a full disk";

        const std::string pipe = (dir / "pipe").string();
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        // The test holds both ends, so that its read waits for the child's first byte. The
        // pipe holds one page: the rest of the write meets a pipe without a reader.
        const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
        const int keeper = open(pipe.c_str(), O_WRONLY);
        ASSERT_GE(reader, 0);
        ASSERT_GE(keeper, 0);
        const int capacity = fcntl(reader, F_SETPIPE_SZ, 4096);
        ASSERT_GT(capacity, 0);
        ASSERT_GT(size, capacity + 1u) << "too little to fill the pipe";
        fcntl(reader, F_SETFL, 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(reader);
            close(keeper);
            signal(SIGPIPE, SIG_IGN);
            std::string error;
            if (write(pipe, &error)) _exit(2);
            if (error.find(pipe) == std::string::npos) _exit(3);
            struct stat info {};
            _exit(lstat(pipe.c_str(), &info) == 0 && S_ISFIFO(info.st_mode) ? 0 : 4);
        }
        char first = 0;
        EXPECT_EQ(read(reader, &first, 1), 1);
        close(reader);
        close(keeper);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "into a pipe without a reader: " << status;
    }
};

TEST_F(SnapshotTest, SnapSizesFollowTheMode) {
    for (const auto& c : test::kModeSizes) {
        SCOPED_TRACE(::testing::Message() << "mode " << std::hex << int(c.mode));
        bios::SetMode(c.mode);
        if (c.font8x8) bios::LoadFont8x8();
        const Picture picture = Snap("size.png");
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
    }
}

TEST_F(SnapshotTest, SnapShowsBlinkingTextAndNoCursor) {
    // On the cleared screen: a blinking yellow block, a blank in bright red on blue, a block in
    // the same colours, and the cursor on a blank cell, where it would be all there is to see.
    pc.video.PutCell(0, 0, {0xDB, 0x8E});
    pc.video.PutCell(0, 1, {' ', 0x1C});
    pc.video.PutCell(0, 2, {0xDB, 0x1C});
    bios::SetCursorPosition(12, 40);
    const Picture picture = Snap("text.png");
    ASSERT_EQ(picture.width, 720);
    ASSERT_EQ(picture.height, 400);

    const Pixel black{0, 0, 0}, yellow{255, 255, 85}, brightRed{255, 85, 85}, blue{0, 0, 170};
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 720; ++x) {
            Pixel want = black;
            if (y < 16 && x < 9) want = yellow;  // shown: a snap is taken in the blink's on phase
            if (y < 16 && x >= 9 && x < 18) want = blue;
            if (y < 16 && x >= 18 && x < 27) want = brightRed;  // the block's 9th dot repeats
            ASSERT_EQ(picture.At(x, y), want) << x << "," << y;
        }
    }
}

TEST_F(SnapshotTest, FadingDacEntriesZeroToSixtyThreeDarkensTheTextScreen) {
    for (int i = 0; i < 80 * 25; ++i)
        pc.video.PutCell(i / 80, i % 80, {0xB1, static_cast<uint8_t>(i % 128)});
    auto brightness = [](const Picture& p) {
        uint64_t sum = 0;
        for (uint8_t c : p.rgb) sum += c;
        return sum;
    };
    const Picture before = Snap("before.png");
    ASSERT_GT(brightness(before), 0u);

    // Half way down, through the DAC ports as a program fades.
    for (int entry = 0; entry < 64; ++entry) {
        Rgb c = pc.dac.Get(entry);
        ports::Out(0x3C8, entry);
        ports::Out(0x3C9, c.r / 2);
        ports::Out(0x3C9, c.g / 2);
        ports::Out(0x3C9, c.b / 2);
    }
    const Picture half = Snap("half.png");
    ASSERT_EQ(half.rgb.size(), before.rgb.size());
    for (size_t i = 0; i < half.rgb.size(); ++i) ASSERT_LE(half.rgb[i], before.rgb[i]) << i;
    EXPECT_LT(brightness(half), brightness(before) * 55 / 100);
    EXPECT_GT(brightness(half), brightness(before) * 40 / 100);

    for (int entry = 0; entry < 64; ++entry) pc.dac.Set(entry, {0, 0, 0});
    EXPECT_EQ(brightness(Snap("black.png")), 0u);
}

TEST_F(SnapshotTest, SnapFailureIsReportedNotThrown) {
    std::string error;
    EXPECT_FALSE(WriteSnap(pc, (dir / "no" / "such" / "dir.png").string(), &error));
    EXPECT_NE(error.find("dir.png"), std::string::npos) << error;
    EXPECT_FALSE(WriteSnap(pc, (dir / "no" / "dir.png").string()));  // without an error string
    FillWithNoise();
    ExpectFailedWritesReported(
        [&](const std::string& path, std::string* error) { return WriteSnap(pc, path, error); });
}

TEST_F(SnapshotTest, DumpHoldsEightyCharactersARowThenTheAttributesInHex) {
    pc.video.PutCell(0, 0, {0x00, 0x07});
    pc.video.PutCell(0, 1, {0x01, 0x1E});
    pc.video.PutCell(0, 2, {0x7F, 0xFF});
    pc.video.PutCell(0, 3, {0xFF, 0x00});
    pc.video.PutCell(0, 4, {'A', 0x4A});
    pc.video.PutCell(0, 5, {0xC9, 0x70});
    pc.video.PutCell(0, 6, {0x1F, 0x8C});
    pc.video.PutCell(24, 79, {0xDB, 0xAB});
    const auto lines = Lines(DumpText(pc));
    ASSERT_EQ(lines.size(), 50u);
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(DecodeUtf8(lines[row]).size(), 80u) << "row " << row;
        EXPECT_EQ(lines[25 + row].size(), 160u) << "row " << row;
    }
    const std::u32string first = DecodeUtf8(lines[0]);
    EXPECT_EQ(first.substr(0, 8), U" ☺⌂\u00A0A╔▼ ");
    EXPECT_EQ(DecodeUtf8(lines[24]).back(), U'█');
    EXPECT_EQ(lines[25].substr(0, 16), "071EFF004A708C07");
    EXPECT_EQ(lines[49].substr(156), "07AB");
    std::string blankRow;
    for (int column = 0; column < 80; ++column) blankRow += "07";
    EXPECT_EQ(lines[26], blankRow);
}

TEST_F(SnapshotTest, DumpFollowsRowsPagesAndGraphicsModes) {
    bios::LoadFont8x8();
    pc.video.PutCell(49, 0, {'Z', 0x1F});
    auto lines = Lines(DumpText(pc));
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines[49].substr(0, 1), "Z");
    EXPECT_EQ(lines[99].substr(0, 2), "1F");

    bios::SetMode(vmode::kText80x25);
    pc.video.PutCell(3, 0, {'P', 0x07}, 2);
    bios::SelectPage(2);
    lines = Lines(DumpText(pc));
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines[3].substr(0, 1), "P");

    // Graphics: what text memory holds, as 80x25.
    bios::SetMode(vmode::kText80x25);
    pc.video.PutCell(1, 1, {'G', 0x2F});
    bios::SetMode(vmode::kVga320x200 | 0x80);
    lines = Lines(DumpText(pc));
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(DecodeUtf8(lines[1]).size(), 80u);
    EXPECT_EQ(lines[1].substr(0, 2), " G");
    EXPECT_EQ(lines[26].substr(0, 4), "072F");
}

TEST_F(SnapshotTest, WriteDumpWritesTheDumpOrReportsWhy) {
    pc.video.PutCell(0, 0, {0x02, 0x07});
    std::string error;
    const fs::path path = dir / "screen.txt";
    ASSERT_TRUE(WriteDump(pc, path.string(), &error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), DumpText(pc));

    EXPECT_FALSE(WriteDump(pc, (dir / "missing" / "screen.txt").string(), &error));
    EXPECT_NE(error.find("screen.txt"), std::string::npos) << error;
    FillWithNoise();
    ExpectFailedWritesReported(
        [&](const std::string& path, std::string* error) { return WriteDump(pc, path, error); });
}

}  // namespace
}  // namespace platform
