// The PCX decoder on a machine of the test's own: pictures compared pixel by pixel with Pillow's
// decode (pictures Pillow makes here, and the corpus's 256-colour files when it is there), then
// the decoder's own rules on small files made byte by byte (the padding drawn, the width from
// Xmax, the Xmin and Ymin offsets, runs and their counts), files it does not take or that are cut
// short, coordinates that do not fit in 16 bits, Esc, and many pictures one after the other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/machine/address_sanitizer.h"
#if defined(VLM_ADDRESS_SANITIZER)
// The sanitizer's own count of live bytes (its header is not installed with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "common/keyboard.h"
#include "common/video_mode.h"
#include "platform/dos/console.h"
#include "tests/viewer/viewer_test_support.h"
#include "viewer/content/decoders.h"
#include "viewer/content/viewers.h"
#include "viewer/shell/driver_file.h"

extern char** environ;

namespace {

using vlmtest::ViewerMachine;

// ---- the machine

// A viewer's machine with the driver file in its start directory, as the frames find it.
struct PictureRun {
    explicit PictureRun(const std::string& keys = "x") : run(keys), scope(run.state) {
        run.state.startDirectory = dos::CurrentDirectory();
        WriteDriverFile();
    }
    uint8_t Decode(const std::string& name, PictureMode mode = kAutomaticMode) {
        return DecodePcx(name, run.state.driverDirectory, mode);
    }
    platform::Video& video() { return run.pc().video; }
    uint8_t Pixel(uint32_t x, uint32_t y) { return video().pixels[y * video().info.width + x]; }
    // Pixels of the screen that are not colour 0.
    size_t Drawn() {
        return video().pixels.size() -
               static_cast<size_t>(std::count(video().pixels.begin(), video().pixels.end(), 0));
    }

    ViewerMachine run;
    ViewerScope scope;
};

// ---- Pillow

const char* const kPython = VLM_PILLOW_PYTHON;

int RunPython(const std::vector<std::string>& args) {
    std::vector<std::string> all = {kPython,
                                    std::string(VLM_SOURCE_DIR) + "/tests/viewer/pcx_reference.py"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, kPython, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Reference {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> indexes;  // row by row
    std::array<uint8_t, 768> palette{};
};

// Pillow's decode of a 256-colour file; nothing when Pillow does not read it as one.
std::optional<Reference> PillowDecode(const vlmtest::ScratchDir& dir, const std::string& path) {
    const std::string out = dir.Path("reference.raw");
    std::filesystem::remove(out);
    const int code = RunPython({"decode", path, out});
    if (code == 3) return std::nullopt;
    EXPECT_EQ(code, 0) << "Pillow (python3-pil, scripts/install-deps) could not decode " << path;
    const std::string raw = dir.Read("reference.raw");
    if (raw.size() < 8) return std::nullopt;
    Reference reference;
    std::memcpy(&reference.width, raw.data(), 4);
    std::memcpy(&reference.height, raw.data() + 4, 4);
    const size_t pixels = size_t{reference.width} * reference.height;
    EXPECT_EQ(raw.size(), 8 + pixels + 768);
    if (raw.size() != 8 + pixels + 768) return std::nullopt;
    reference.indexes.assign(raw.begin() + 8, raw.begin() + 8 + static_cast<long>(pixels));
    std::memcpy(reference.palette.data(), raw.data() + 8 + pixels, 768);
    return reference;
}

uint16_t Word(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// Shows `path` through the PCX frame and compares the screen with Pillow's picture: the mode
// chosen by Xmax + 1 and Ymax + 1, each pixel at (offsetX + Xmin + x, offsetY + Ymin + y) where
// the screen has it, and the whole DAC.
void ExpectSameAsPillow(const std::filesystem::path& path) {
    PictureRun run;
    std::filesystem::copy_file(path, run.run.dir().Path("PIC.PCX"));
    const std::string bytes = run.run.dir().Read("PIC.PCX");
    ASSERT_GE(bytes.size(), 128u);
    const std::optional<Reference> reference =
        PillowDecode(run.run.dir(), run.run.dir().Path("PIC.PCX"));
    ASSERT_TRUE(reference) << "Pillow does not read " << path << " as a 256-colour picture";

    const uint16_t xMin = Word(bytes, 4), yMin = Word(bytes, 6);
    const uint16_t width = static_cast<uint16_t>(Word(bytes, 8) + 1);
    const uint16_t height = static_cast<uint16_t>(Word(bytes, 10) + 1);
    const PictureScreen screen = ChoosePictureMode(width, height, kAutomaticMode);
    const PictureOffsets offsets = CentrePicture(screen, width, height);

    ViewPcxFile("PIC.PCX");
    EXPECT_EQ(Viewer().pcxDecoder.status, 0);
    ASSERT_FALSE(run.video().info.text);
    ASSERT_EQ(run.video().info.width, screen.width);
    ASSERT_EQ(run.video().info.height, screen.height);

    size_t compared = 0, wrong = 0;
    std::string first;
    for (uint32_t y = 0; y < reference->height; ++y) {
        const uint32_t sy = uint32_t{offsets.y} + yMin + y;
        if (sy >= screen.height) break;
        for (uint32_t x = 0; x < reference->width; ++x) {
            const uint32_t sx = uint32_t{offsets.x} + xMin + x;
            if (sx >= screen.width) break;
            const uint8_t want = reference->indexes[y * reference->width + x];
            ++compared;
            if (run.Pixel(sx, sy) != want && wrong++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) +
                        "): " + std::to_string(run.Pixel(sx, sy)) + " instead of " +
                        std::to_string(want);
        }
    }
    EXPECT_GT(compared, 0u);
    EXPECT_EQ(wrong, 0u) << "of " << compared << " pixels; the first at " << first;
    for (int entry = 0; entry < 256; ++entry) {
        const platform::Rgb rgb = run.run.pc().dac.Get(entry);
        const uint8_t* want = &reference->palette[entry * 3];
        ASSERT_EQ(rgb, (platform::Rgb{static_cast<uint8_t>(want[0] >> 2),
                                      static_cast<uint8_t>(want[1] >> 2),
                                      static_cast<uint8_t>(want[2] >> 2)}))
            << "DAC entry " << entry;
    }
}

struct MadeCase {
    const char* what;
    int width, height;
    const char* pattern;
};

void PrintTo(const MadeCase& c, std::ostream* os) {
    *os << c.what;
}

class PillowPictureTest : public testing::TestWithParam<MadeCase> {};

TEST_P(PillowPictureTest, IsShownAsPillowDecodesIt) {
    const MadeCase& c = GetParam();
    vlmtest::ScratchDir made;
    const std::string path = made.Path("made.pcx");
    ASSERT_EQ(
        RunPython({"make", path, std::to_string(c.width), std::to_string(c.height), c.pattern}), 0)
        << "Pillow (python3-pil, scripts/install-deps) could not make the picture";
    ExpectSameAsPillow(path);
}

INSTANTIATE_TEST_SUITE_P(
    Made, PillowPictureTest,
    testing::Values(
        MadeCase{"Noise320x200", 320, 200, "noise"},
        // Odd: Pillow pads the rows to 322 bytes.
        MadeCase{"Bands321x200", 321, 200, "bands"}, MadeCase{"Mixed640x360", 640, 360, "mixed"},
        MadeCase{"Mixed800x500", 800, 500, "mixed"}, MadeCase{"Mixed1024x768", 1024, 768, "mixed"},
        // Larger than every screen: cut off at the right and the bottom.
        MadeCase{"Bands1600x1200", 1600, 1200, "bands"}, MadeCase{"Noise1x1", 1, 1, "noise"}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- the corpus

std::filesystem::path CorpusPcx() {
    return std::filesystem::path(VLM_CORPUS) / "pcx";
}

// A 256-colour PCX as the decoder takes it: eight bits, one plane, the palette marker.
bool Is256Colour(const std::string& bytes) {
    return bytes.size() >= 897 && bytes[3] == 8 && bytes[65] == 1 &&
           bytes[bytes.size() - 769] == 0x0C;
}

TEST(PcxCorpus, Every256ColourFileIsShownAsPillowDecodesIt) {
    if (!std::filesystem::is_directory(CorpusPcx())) GTEST_SKIP() << "no corpus at " << CorpusPcx();
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusPcx())) {
        std::ifstream in(entry.path(), std::ios::binary);
        if (!Is256Colour({std::istreambuf_iterator<char>(in), {}})) continue;
        SCOPED_TRACE(entry.path().filename().string());
        ExpectSameAsPillow(entry.path());
        ++compared;
    }
    EXPECT_GT(compared, 0) << "no 256-colour file in " << CorpusPcx();
}

TEST(PcxCorpus, EveryOtherFileGivesStatus2AndTheBrowserGoesOn) {
    if (!std::filesystem::is_directory(CorpusPcx())) GTEST_SKIP() << "no corpus at " << CorpusPcx();
    for (const auto& entry : std::filesystem::directory_iterator(CorpusPcx())) {
        PictureRun run;
        std::filesystem::copy_file(entry.path(), run.run.dir().Path("CORPUS.PCX"));
        if (Is256Colour(run.run.dir().Read("CORPUS.PCX"))) continue;
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(run.Decode("CORPUS.PCX"), 2);
        EXPECT_EQ(run.Drawn(), 0u);
        EXPECT_EQ(run.run.pc().heap.used(), run.run.pc().graphics.driverImage.size());
    }
}

// ---- files made byte by byte

// Entry i of the test palette: (i, 255 - i, i * 3) in 8-bit components.
std::string TestPalette() {
    std::string palette;
    for (int i = 0; i < 256; ++i)
        palette += {static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i * 3)};
    return palette;
}

struct PcxFile {
    uint8_t manufacturer = 10, version = 5, encoding = 1, bitsPerPixel = 8, planes = 1;
    uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0, bytesPerLine = 0;
    std::string data;  // the encoded rows
    bool marker = true;

    std::string Bytes() const {
        std::string bytes(128, '\0');
        auto word = [&](size_t at, uint16_t value) {
            bytes[at] = static_cast<char>(value & 0xFF);
            bytes[at + 1] = static_cast<char>(value >> 8);
        };
        bytes[0] = static_cast<char>(manufacturer);
        bytes[1] = static_cast<char>(version);
        bytes[2] = static_cast<char>(encoding);
        bytes[3] = static_cast<char>(bitsPerPixel);
        word(4, xMin), word(6, yMin), word(8, xMax), word(10, yMax);
        bytes[65] = static_cast<char>(planes);
        word(66, bytesPerLine);
        return bytes + data + (marker ? "\x0C" : "\x00") + TestPalette();
    }
};

// Entry 200 of the test palette in the DAC: (200, 55, 88) shifted right by two.
constexpr platform::Rgb kEntry200{50, 13, 22};

std::string Hex(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values) bytes += static_cast<char>(value);
    return bytes;
}

// Pixels expected from screen position (x, y) rightwards.
struct Stretch {
    uint32_t x, y;
    std::string colours;
};

struct RuleCase {
    const char* what;
    PcxFile file;
    uint8_t biosMode;
    std::vector<Stretch> drawn;  // and nothing else
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.what;
}

class PcxRuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(PcxRuleTest, DrawsExactlyThesePixels) {
    const RuleCase& c = GetParam();
    PictureRun run;
    run.run.dir().Write("RULE.PCX", c.file.Bytes());
    EXPECT_EQ(run.Decode("RULE.PCX"), 0);
    ASSERT_EQ(run.video().info.mode, c.biosMode);
    size_t expected = 0;
    for (const Stretch& s : c.drawn) {
        for (size_t i = 0; i < s.colours.size(); ++i)
            EXPECT_EQ(run.Pixel(s.x + static_cast<uint32_t>(i), s.y),
                      static_cast<uint8_t>(s.colours[i]))
                << "at (" << s.x + i << ", " << s.y << ")";
        expected += s.colours.size() -
                    static_cast<size_t>(std::count(s.colours.begin(), s.colours.end(), '\0'));
    }
    EXPECT_EQ(run.Drawn(), expected) << "pixels drawn elsewhere";
    // The palette is in, and the reader's block given back; only the driver stays.
    EXPECT_EQ(run.run.pc().dac.Get(200), kEntry200);
    EXPECT_EQ(run.run.pc().heap.used(), run.run.pc().graphics.driverImage.size());
}

PcxFile Picture(uint16_t xMax, uint16_t yMax, uint16_t bytesPerLine, std::string data) {
    PcxFile file;
    file.xMax = xMax, file.yMax = yMax, file.bytesPerLine = bytesPerLine;
    file.data = std::move(data);
    return file;
}
PcxFile WithMin(PcxFile file, uint16_t xMin, uint16_t yMin) {
    file.xMin = xMin, file.yMin = yMin;
    return file;
}
PcxFile WithEncoding(PcxFile file, uint8_t encoding) {
    file.encoding = encoding;
    return file;
}

constexpr uint8_t k320 = platform::vmode::kVga320x200;
constexpr uint8_t k1024 = platform::vmode::kSvga1024x768;

INSTANTIATE_TEST_SUITE_P(
    Files, PcxRuleTest,
    testing::Values(
        // Three wide, four bytes a row: the padding byte is a fourth pixel. Centred on 320x200
        // by the width 3.
        RuleCase{"OddWidthDrawsItsPaddingByte",
                 Picture(2, 1, 4, Hex({1, 2, 3, 9, 4, 5, 6, 10})),
                 k320,
                 {{158, 99, Hex({1, 2, 3, 9})}, {158, 100, Hex({4, 5, 6, 10})}}},
        // The width is Xmax + 1 = 320, not Xmax - Xmin + 1: no centring; columns from Xmin on.
        RuleCase{"WidthFromXmaxColumnsFromXmin",
                 WithMin(Picture(319, 199, 2, Hex({7, 8})), 300, 199),
                 k320,
                 {{300, 199, Hex({7, 8})}}},
        // Rows from Ymin: the first at offsetY + 5 (offsets 10 and 0 from the size 300x200).
        RuleCase{"RowsFromYminColumnsShiftedByXmin",
                 WithMin(Picture(299, 199, 2, Hex({1, 2, 3, 4})), 10, 5),
                 k320,
                 {{20, 5, Hex({1, 2})}, {20, 6, Hex({3, 4})}, {20, 7, Hex({12})}}},
        // A run past the row's end is drawn whole on its row; the next row starts at 0.
        RuleCase{"ARunCrossingTheRowEnd",
                 Picture(3, 1, 4, Hex({0xC6, 5, 1, 2, 3, 4})),
                 k320,
                 {{158, 99, Hex({5, 5, 5, 5, 5, 5})}, {158, 100, Hex({1, 2, 3, 4})}}},
        RuleCase{"ACountOfZeroDrawsNothingAndTakesItsColour",
                 Picture(1, 0, 2, Hex({0xC0, 7, 1, 2})),
                 k320,
                 {{159, 99, Hex({1, 2, 0})}}},
        RuleCase{"C5h07hIsFivePixelsOfColour7",
                 Picture(4, 0, 5, Hex({0xC5, 7})),
                 k320,
                 {{157, 99, Hex({7, 7, 7, 7, 7, 0})}}},
        RuleCase{"BytesBelowC0hArePixelsAndC1hC0hIsOneOfC0h",
                 Picture(2, 0, 3, Hex({0xBF, 0x3F, 0xC1, 0xC0})),
                 k320,
                 {{158, 99, Hex({0xBF, 0x3F, 0xC0, 0})}}},
        // Runs whatever the encoding byte says.
        RuleCase{"TheEncodingByteIsIgnored",
                 WithEncoding(Picture(2, 0, 3, Hex({0xC3, 4})), 0),
                 k320,
                 {{158, 99, Hex({4, 4, 4})}}},
        // Rows past the data: decoding stops there, what was drawn stays. The data ends with the
        // palette's marker byte, which is drawn as the last pixel.
        RuleCase{"RowsPastTheDataAreNotDrawn",
                 Picture(3, 3, 4, Hex({1, 2, 3, 4, 5})),
                 k320,
                 {{158, 98, Hex({1, 2, 3, 4})}, {158, 99, Hex({5, 12, 0, 0})}}},
        RuleCase{"ARunAtTheDataEndTakesTheMarkerAsItsColour",
                 Picture(3, 1, 4, Hex({0xC5})),
                 k320,
                 {{158, 99, Hex({12, 12, 12, 12, 12, 0})}}},
        // 16-bit sizes and positions: a width or height of 65,536 is larger than every screen.
        RuleCase{"XmaxFFFFhIsTooWideForEveryScreen",
                 Picture(0xFFFF, 0, 1, Hex({5})),
                 k1024,
                 {{0, 383, Hex({5})}}},
        RuleCase{"YmaxFFFFhStopsBelowTheScreen",
                 Picture(0, 0xFFFF, 1, Hex({1, 2, 3})),
                 k1024,
                 {{511, 0, Hex({1})}, {511, 1, Hex({2})}, {511, 2, Hex({3})}, {511, 3, Hex({12})}}},
        // An offset plus a column past 65,535 stays off the screen instead of wrapping to its
        // left edge; likewise a row.
        RuleCase{"ColumnsPast65535DoNotWrap",
                 WithMin(Picture(0, 0, 3, Hex({1, 2, 3})), 0xFFFF, 0),
                 k320,
                 {}},
        RuleCase{"RowsPast65535DoNotWrap",
                 WithMin(Picture(0, 0xFFFF, 2, Hex({1, 2, 3})), 0, 0xFFFF),
                 k1024,
                 {}},
        RuleCase{"YminAboveYmaxHasNoRows", WithMin(Picture(0, 2, 1, Hex({1, 2})), 0, 5), k320, {}},
        RuleCase{"BytesPerLine0GivesEmptyRows", Picture(319, 199, 0, Hex({1, 2, 3})), k320, {}},
        RuleCase{"BytesPerLineFFFFhIsOneLongRow",
                 Picture(319, 199, 0xFFFF, Hex({0xC5, 7, 9})),
                 k320,
                 {{0, 0, Hex({7, 7, 7, 7, 7, 9, 12, 0})}}}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- longer rows, against the rules taken byte by byte
//
// The decoder takes long data many bytes at a time; these files are long enough for that, and
// put run bytes, row ends and block ends where taking many at once can go wrong.

// The rules one byte at a time, on a screen of `screenWidth` x `screenHeight`: what must show.
std::vector<uint8_t> ByTheRules(const PcxFile& file, uint32_t screenWidth, uint32_t screenHeight) {
    std::vector<uint8_t> screen(size_t{screenWidth} * screenHeight, 0);
    const uint32_t width = uint32_t{file.xMax} + 1, height = uint32_t{file.yMax} + 1;
    const uint32_t left = (screenWidth > width ? (screenWidth - width) / 2 : 0) + file.xMin;
    const uint32_t top = screenHeight > height ? (screenHeight - height) / 2 : 0;
    // The reader's data: the rows and the palette's marker behind them.
    const std::string data = file.data + "\x0C";
    size_t at = 0;
    for (uint32_t y = file.yMin; y <= file.yMax && top + y < screenHeight; ++y) {
        for (uint32_t x = 0; x < file.bytesPerLine;) {
            if (at == data.size()) return screen;
            uint8_t colour = static_cast<uint8_t>(data[at++]);
            uint32_t count = 1;
            if ((colour & 0xC0) == 0xC0) {
                count = colour & 0x3F;
                if (at == data.size()) return screen;
                colour = static_cast<uint8_t>(data[at++]);
            }
            for (uint32_t i = 0; i < count; ++i)
                if (left + x + i < screenWidth)
                    screen[(top + y) * screenWidth + left + x + i] = colour;
            x += count;
        }
    }
    return screen;
}

// `count` single pixels of colours below C0h from `first` on.
std::string Literals(int count, int first = 1) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += static_cast<char>((first + i) % 0xC0);
    return bytes;
}
std::string RunOf(int count, int colour) {
    return Hex({0xC0 | count, colour});
}

// Tokens as a photo has them, `bytes` long at least: mostly single pixels and short runs, colours
// from C0h up among both (as runs of one), and now and then a long run or one of 0.
std::string RandomTokens(uint32_t seed, size_t bytes) {
    std::mt19937 random(seed);
    auto below = [&](uint32_t n) { return static_cast<int>(random() % n); };
    std::string data;
    while (data.size() < bytes) {
        const int kind = below(16);
        if (kind < 8) {
            data += static_cast<char>(below(0xC0));
        } else if (kind < 14) {
            data += RunOf(1 + below(4), below(256));
        } else if (kind == 14) {
            data += RunOf(below(64), below(256));
        } else {
            data += RunOf(0, below(256));
        }
    }
    return data;
}

// Strings of marked bytes of every length, starting at even and odd bytes: runs whose colours
// are from C0h up, between single pixels.
std::string MarkedStrings() {
    std::string data;
    for (int i = 0; i < 60; ++i) {
        for (int run = 0; run < i % 5; ++run) data += RunOf(1 + (i + run) % 3, 0xC0 + (i + run));
        data += Literals(i % 3, i);
    }
    return data;
}

std::string EveryCount() {
    std::string data;
    for (int count = 0; count < 64; ++count) data += RunOf(count, 0xC0 + count) + Literals(1);
    return data;
}

struct RowsCase {
    const char* what;
    PcxFile file;
};

void PrintTo(const RowsCase& c, std::ostream* os) {
    *os << c.what;
}

class PcxRowsTest : public testing::TestWithParam<RowsCase> {};

TEST_P(PcxRowsTest, ShowsWhatTheRulesDrawByteByByte) {
    const RowsCase& c = GetParam();
    PictureRun run;
    run.run.dir().Write("ROWS.PCX", c.file.Bytes());
    EXPECT_EQ(run.Decode("ROWS.PCX"), 0);
    const uint32_t width = run.video().info.width, height = run.video().info.height;
    const std::vector<uint8_t> want = ByTheRules(c.file, width, height);
    size_t wrong = 0;
    std::string first;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (run.Pixel(x, y) != want[y * width + x] && wrong++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) +
                        "): " + std::to_string(run.Pixel(x, y)) + " instead of " +
                        std::to_string(want[y * width + x]);
    EXPECT_EQ(wrong, 0u) << "the first at " << first;
    EXPECT_GT(std::count(want.begin(), want.end(), 0), 0) << "the case fills its whole screen";
    EXPECT_EQ(run.run.pc().heap.used(), run.run.pc().graphics.driverImage.size());
}

INSTANTIATE_TEST_SUITE_P(
    Files, PcxRowsTest,
    testing::Values(
        // The 64th byte of the row's first bytes is a run whose colour byte comes after it.
        RowsCase{"ARunAtByte63TakesTheByteAfterIt",
                 Picture(299, 3, 300, Literals(63) + RunOf(3, 0xC7) + Literals(200, 5))},
        RowsCase{"StringsOfRunsWithColoursFromC0h", Picture(299, 3, 300, MarkedStrings())},
        RowsCase{"LiteralsAcrossEveryRowEnd", Picture(9, 40, 10, Literals(400))},
        RowsCase{"RunsAcrossEveryRowEnd", Picture(9, 40, 10,
                                                  [] {
                                                      std::string data;
                                                      for (int row = 0; row < 41; ++row)
                                                          data += RunOf(13, row) + Literals(3, row);
                                                      return data;
                                                  }())},
        // The run is drawn whole past the last row's end; the data behind it is not drawn.
        RowsCase{"ARunAcrossTheLastRowsEnd",
                 Picture(99, 1, 100, Literals(150) + RunOf(60, 9) + Literals(100, 3))},
        RowsCase{"RunsOfEveryCount", Picture(999, 5, 1000, EveryCount() + EveryCount())},
        // The run byte is the last of the reader's first block, its colour the next one's first.
        RowsCase{"ARunAcrossTheReadersBlocks",
                 Picture(1023, 60, 1024, Literals(49151) + RunOf(5, 0xC9) + Literals(12000))},
        // Only 70 columns land on the screen; the rest of every row is decoded and not shown.
        RowsCase{"CutAtTheScreensRightEdge",
                 WithMin(Picture(319, 20, 320, RandomTokens(1, 8000)), 250, 0)},
        RowsCase{"WiderThanTheWidestScreen", Picture(1199, 10, 1200, RandomTokens(2, 14000))},
        RowsCase{"TheDataEndsInsideARow", Picture(299, 50, 300, RandomTokens(3, 2000))},
        RowsCase{"Random1Wide", Picture(0, 150, 1, RandomTokens(4, 300))},
        RowsCase{"Random63Wide", Picture(62, 150, 63, RandomTokens(5, 7000))},
        RowsCase{"Random65Wide", Picture(64, 150, 65, RandomTokens(6, 7000))},
        RowsCase{"Random321WideWithItsPadding", Picture(320, 150, 322, RandomTokens(7, 40000))},
        RowsCase{"Random1024Wide", Picture(1023, 100, 1024, RandomTokens(8, 90000))}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- the header test and files it does not take

TEST(PcxHeaderTest, AnyOneOfTheFourFieldsIsEnough) {
    const PcxFile base = Picture(0, 0, 1, Hex({3}));
    for (int field = 0; field < 5; ++field) {
        PictureRun run;
        PcxFile file = base;
        file.manufacturer = field == 0 ? 10 : 11;
        file.version = field == 1 ? 5 : 4;
        file.bitsPerPixel = field == 2 ? 8 : 4;
        file.planes = field == 3 ? 1 : 4;
        run.run.dir().Write("ONE.PCX", file.Bytes());
        const bool taken = field < 4;
        EXPECT_EQ(run.Decode("ONE.PCX"), taken ? 0 : 2) << "field " << field;
        EXPECT_EQ(run.video().info.text, !taken) << "field " << field;
        if (taken) {
            EXPECT_EQ(run.Pixel(159, 99), 3) << "field " << field;
        }
    }
}

struct RefusedCase {
    const char* what;
    std::string name;
    std::string bytes;  // the file, when there is one
    uint8_t status;
    bool graphicsOn;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.what;
}

class RefusedFileTest : public testing::TestWithParam<RefusedCase> {};

// The statuses, what is left on the screen, and nothing kept: the browser goes on.
TEST_P(RefusedFileTest, GivesItsStatusAndDrawsNothing) {
    const RefusedCase& c = GetParam();
    PictureRun run;
    if (c.name == "FILE.PCX") run.run.dir().Write("FILE.PCX", c.bytes);
    console::GotoXY(1, 5);
    console::Write("browser");
    EXPECT_EQ(run.Decode(c.name), c.status);
    EXPECT_EQ(Viewer().pcxDecoder.status, c.status);
    EXPECT_EQ(!run.video().info.text, c.graphicsOn);
    if (c.graphicsOn) {
        EXPECT_EQ(run.Drawn(), 0u);
        // The mode set's colours: the palette is not loaded.
        EXPECT_NE(run.run.pc().dac.Get(200), kEntry200);
        EXPECT_EQ(run.run.pc().heap.used(), run.run.pc().graphics.driverImage.size());
    } else {
        EXPECT_EQ(run.run.Field(1, 5, 7), "browser");
        EXPECT_EQ(run.run.pc().heap.used(), 0u);
    }
}

std::string Header() {
    return Picture(0, 0, 1, "").Bytes().substr(0, 128);
}
std::string NoMarker() {
    PcxFile file = Picture(0, 0, 1, Hex({3}));
    file.marker = false;
    return file.Bytes();
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFileTest,
    testing::Values(RefusedCase{"NoName", "", "", 1, false},
                    RefusedCase{"NoSuchFile", "NONE.PCX", "", 1, false},
                    RefusedCase{"AnEmptyFile", "FILE.PCX", "", 2, false},
                    RefusedCase{"EndsInsideTheHeader", "FILE.PCX", Header().substr(0, 127), 2,
                                false},
                    RefusedCase{"EndsInsideThePalette", "FILE.PCX",
                                Header() + std::string(768, '\x0C'), 2, false},
                    RefusedCase{"NoneOfTheFourFields", "FILE.PCX",
                                std::string(128, '\x02') + std::string(900, '\x0C'), 2, false},
                    // A 16-colour picture passes through its manufacturer byte: graphics starts,
                    // and the missing marker stops it there.
                    RefusedCase{"NoPaletteMarker", "FILE.PCX", NoMarker(), 2, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(PcxShortFile, AHeaderAndAPaletteAloneAreAPictureWithTheMarkerAsItsData) {
    PictureRun run;
    run.run.dir().Write("BARE.PCX", Picture(0, 0, 1, "").Bytes());
    ASSERT_EQ(run.run.dir().Read("BARE.PCX").size(), 897u);
    EXPECT_EQ(run.Decode("BARE.PCX"), 0);
    EXPECT_EQ(run.Pixel(159, 99), 12);
    EXPECT_EQ(run.Drawn(), 1u);
}

TEST(PcxShortFile, TheFrameWaitsForItsKeyAndTheBrowserGoesOn) {
    PictureRun run("x");
    run.run.dir().Write("CUT.PCX", Header() + std::string(300, '\x01'));
    ViewPcxFile("CUT.PCX");
    EXPECT_EQ(Viewer().pcxDecoder.status, 2);
    EXPECT_TRUE(run.video().info.text);
    EXPECT_TRUE(run.run.pc().keyFeed->Done());
}

TEST(PcxShortFile, GraphicsThatCannotStartGiveTheLineAndStatus0) {
    PictureRun run;
    DeleteDriverFile();
    run.run.dir().Write("PIC.PCX", Picture(0, 0, 1, Hex({3})).Bytes());
    console::GotoXY(1, 10);
    EXPECT_EQ(run.Decode("PIC.PCX"), 0);
    EXPECT_TRUE(run.video().info.text);
    EXPECT_EQ(run.run.Field(1, 10, 41), std::string(kUnsupportedModeLine));
    EXPECT_EQ(run.run.pc().heap.used(), 0u);
}

TEST(PcxDetect, AnswersTheModeChosenForThisPicture) {
    PictureRun run;
    run.run.dir().Write("BIG.PCX", Picture(1023, 767, 1, Hex({3})).Bytes());
    run.run.dir().Write("SMALL.PCX", Picture(99, 99, 1, Hex({3})).Bytes());
    EXPECT_EQ(run.Decode("BIG.PCX"), 0);
    EXPECT_EQ(Viewer().pcxDecoder.chosenMode, 4);
    EXPECT_EQ(run.video().info.mode, k1024);
    EXPECT_EQ(run.Decode("SMALL.PCX"), 0);
    EXPECT_EQ(Viewer().pcxDecoder.chosenMode, 0);
    EXPECT_EQ(run.video().info.mode, k320);
    // A mode asked for is taken.
    EXPECT_EQ(run.Decode("SMALL.PCX", 2), 0);
    EXPECT_EQ(run.video().info.mode, platform::vmode::kSvga640x480);
    EXPECT_EQ(run.Pixel(270, 190), 3);
    // A failure starts fresh: nothing of the last picture is kept.
    EXPECT_EQ(run.Decode("NONE.PCX"), 1);
    EXPECT_EQ(Viewer().pcxDecoder.chosenMode, 0);
}

// ---- Esc and the keys

// A 1024x768 picture, every row colour 1 + its number mod 250, in runs.
std::string RowNumberPicture() {
    std::string data;
    for (int y = 0; y < 768; ++y)
        for (int i = 0; i < 1024 / 63 + 1; ++i)
            data += Hex({0xC0 | (i < 1024 / 63 ? 63 : 1024 % 63), 1 + y % 250});
    return Picture(1023, 767, 1024, data).Bytes();
}

TEST(PcxEsc, HeldDownItStopsTheDrawingAtTheNextRowAndThePartDrawnStays) {
    // The first key wait is the frame's, after the picture.
    PictureRun run("wait:1 hold:Esc x");
    run.run.dir().Write("ROWS.PCX", RowNumberPicture());
    run.run.pc().keyboard.Push({'a', 0x1E});  // typed before: dropped at the end of drawing
    ViewPcxFile("ROWS.PCX");
    EXPECT_EQ(Viewer().pcxDecoder.status, 0);
    EXPECT_TRUE(run.run.pc().keyFeed->Done());
    EXPECT_TRUE(run.run.pc().keyboard.Empty());
    int rows = 0;
    while (rows < 768 && run.Pixel(0, rows) != 0) ++rows;
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 768);
    // Whole rows: each drawn one complete, nothing below.
    for (int y = 0; y < 768; ++y) {
        const uint8_t want = y < rows ? static_cast<uint8_t>(1 + y % 250) : 0;
        ASSERT_EQ(run.Pixel(1023, y), want) << "row " << y;
        ASSERT_EQ(run.Pixel(512, y), want) << "row " << y;
    }
}

TEST(PcxEsc, AnotherKeyDoesNotStopItAndIsDroppedAtTheEnd) {
    PictureRun run("x");
    run.run.dir().Write("ROWS.PCX", RowNumberPicture());
    run.run.pc().keyboard.Push({'a', 0x1E});
    run.run.pc().keyboard.SetScanCode(0x1E);
    EXPECT_EQ(run.Decode("ROWS.PCX"), 0);
    EXPECT_EQ(run.Pixel(1023, 767), 1 + 767 % 250);
    EXPECT_TRUE(run.run.pc().keyboard.Empty());
}

// ---- many pictures

// Bytes the process has allocated and not freed.
size_t LiveHeapBytes() {
#if defined(VLM_ADDRESS_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

TEST(PcxManyPictures, FiftyInARowLeaveTheHeapAndTheProcessAsTheyWere) {
    std::string keys;
    for (int key = 0; key < 50; ++key) keys += "x ";
    PictureRun run(keys);
    RecordStartMode();
    // Whole, cut off behind its header, and with its rows cut short.
    const std::array<std::string, 3> names = {"ROWS.PCX", "CUT.PCX", "SHORT.PCX"};
    run.run.dir().Write(names[0], RowNumberPicture());
    run.run.dir().Write(names[1], RowNumberPicture().substr(0, 5000));
    run.run.dir().Write(names[2], Picture(1023, 767, 1024, Hex({1, 2, 3, 4})).Bytes());
    size_t live = 0;
    for (int picture = 0; picture < 50; ++picture) {
        ViewPcxFile(names[picture % 3]);
        SetScreenMode(StartMode());  // what the browser's redraw does
        ASSERT_EQ(run.run.pc().heap.used(), 0u) << "after picture " << picture;
        if (picture == 9) live = LiveHeapBytes();
    }
    EXPECT_LE(LiveHeapBytes(), live + 64 * 1024);
}

}  // namespace
