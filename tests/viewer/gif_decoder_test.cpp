// The GIF decoder on a machine of the test's own: pictures of ordinary encoders (Pillow, and the
// GIFs of the corpus when it is there) shown exactly as giflib decodes them, the statuses of the
// header and the blocks, the decoder's own ways that differ from a reference on purpose (the
// two-colour table, the colour mask, rows going on below the image), damaged and hostile files,
// Esc, and many pictures in a row.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/video_mode.h"
#include "platform/bgi/driver_image.h"
#include "platform/bgi/graphics.h"
#include "platform/dos/console.h"
#include "tests/viewer/viewer_test_support.h"
#include "viewer/content/decoders.h"
#include "viewer/content/viewers.h"
#include "viewer/shell/driver_file.h"
#include "tests/common/process_usage.h"

namespace {

using platform::Rgb;
using vlmtest::ViewerMachine;

// ---- GIF files of the test's own

std::string Word(uint16_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// A colour table of `colours` entries: entry i is (4i, 255 - 4i, 8i) modulo 256, so that every
// entry differs from the mode's own and from its neighbours.
std::string ColourTable(int colours, int shift = 0) {
    std::string table;
    for (int i = 0; i < colours; ++i) {
        const int c = i + shift;
        table += static_cast<char>(c * 4 & 0xFC);
        table += static_cast<char>((255 - c * 4) & 0xFC);
        table += static_cast<char>(c * 8 & 0xFC);
    }
    return table;
}

// The codes as one bit stream, each as wide as a decoder reads it then: the width starts at
// m + 1 after a clear (and at the start) and grows as the table fills.
std::string PackCodes(const std::vector<uint16_t>& codes, uint8_t m) {
    const uint16_t clear = static_cast<uint16_t>(1u << m), end = static_cast<uint16_t>(clear + 1);
    uint16_t size = static_cast<uint16_t>(m + 1), next = static_cast<uint16_t>(clear + 2);
    bool afterClear = true;
    std::string bytes;
    uint32_t bits = 0, held = 0;
    for (uint16_t code : codes) {
        bits |= static_cast<uint32_t>(code) << held;
        held += size;
        for (; held >= 8; held -= 8, bits >>= 8) bytes += static_cast<char>(bits & 0xFF);
        if (code == clear) {
            size = static_cast<uint16_t>(m + 1);
            next = static_cast<uint16_t>(clear + 2);
            afterClear = true;
        } else if (code == end) {
        } else if (afterClear) {
            afterClear = false;
        } else if (next < 4096) {
            ++next;
            if (next >= (1u << size) && size < 12) ++size;
        }
    }
    if (held > 0) bytes += static_cast<char>(bits & 0xFF);
    return bytes;
}

// An ordinary LZW encoder: a clear first, a clear whenever the table is full, the end code last.
std::vector<uint16_t> EncodeLzw(const std::vector<uint8_t>& pixels, uint8_t m) {
    const uint16_t clear = static_cast<uint16_t>(1u << m), end = static_cast<uint16_t>(clear + 1);
    std::map<std::pair<uint16_t, uint8_t>, uint16_t> table;
    uint16_t next = static_cast<uint16_t>(clear + 2);
    std::vector<uint16_t> codes{clear};
    if (pixels.empty()) return codes.push_back(end), codes;
    uint16_t current = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        const auto found = table.find({current, pixels[i]});
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        codes.push_back(current);
        if (next < 4095) {
            table[{current, pixels[i]}] = next++;
        } else {
            codes.push_back(clear);
            table.clear();
            next = static_cast<uint16_t>(clear + 2);
        }
        current = pixels[i];
    }
    codes.push_back(current);
    codes.push_back(end);
    return codes;
}

// The stream in data sub-blocks of at most `blockBytes`, with the terminator.
std::string SubBlocks(const std::string& stream, size_t blockBytes = 255) {
    std::string blocks;
    for (size_t at = 0; at < stream.size(); at += blockBytes) {
        const std::string part = stream.substr(at, blockBytes);
        blocks += static_cast<char>(part.size());
        blocks += part;
    }
    return blocks + '\0';
}

struct GifFile {
    uint16_t screenWidth = 8, screenHeight = 8;
    uint8_t screenFields = 0x80 | 0x07;  // a global table of 256 colours
    std::string globalTable = ColourTable(256);
    std::string beforeImage;  // an extension block, say
    uint8_t separator = 0x2C;
    uint16_t left = 0, top = 0, width = 8, height = 8;
    uint8_t imageFields = 0;
    std::string localTable;
    uint8_t minimumCodeSize = 8;
    std::string data;  // the sub-blocks
    std::string after = ";";

    // The image data of these pixels, from the ordinary encoder.
    GifFile& Pixels(const std::vector<uint8_t>& pixels) {
        data = SubBlocks(PackCodes(EncodeLzw(pixels, minimumCodeSize), minimumCodeSize));
        return *this;
    }
    GifFile& Codes(const std::vector<uint16_t>& codes) {
        data = SubBlocks(PackCodes(codes, minimumCodeSize));
        return *this;
    }
    std::string Bytes() const {
        return "GIF89a" + Word(screenWidth) + Word(screenHeight) + static_cast<char>(screenFields) +
               std::string(2, '\0') + globalTable + beforeImage + static_cast<char>(separator) +
               Word(left) + Word(top) + Word(width) + Word(height) +
               static_cast<char>(imageFields) + localTable + static_cast<char>(minimumCodeSize) +
               data + after;
    }
};

// A pattern of `count` pixels without colour 0, so that what was drawn shows on a cleared screen.
std::vector<uint8_t> Pattern(size_t count, uint32_t width) {
    std::vector<uint8_t> pixels(count);
    for (size_t i = 0; i < count; ++i)
        pixels[i] = static_cast<uint8_t>(1 + (i % width / 8 + i / width / 8 * 3) % 255);
    return pixels;
}

// ---- what giflib makes of a file

struct Reference {
    uint16_t screenWidth = 0, screenHeight = 0;
    uint16_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<uint8_t> indexes;  // the first image's, row by row
    std::vector<Rgb> globalColours, localColours;
};

std::vector<Rgb> Colours(const ColorMapObject* map) {
    std::vector<Rgb> colours;
    if (map == nullptr) return colours;
    for (int i = 0; i < map->ColorCount; ++i) {
        const GifColorType& c = map->Colors[i];
        colours.push_back(Rgb{static_cast<uint8_t>(c.Red >> 2), static_cast<uint8_t>(c.Green >> 2),
                              static_cast<uint8_t>(c.Blue >> 2)});
    }
    return colours;
}

std::optional<Reference> GiflibDecode(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return std::nullopt;
    std::optional<Reference> result;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& image = gif->SavedImages[0];
        const GifImageDesc& d = image.ImageDesc;
        Reference r;
        r.screenWidth = static_cast<uint16_t>(gif->SWidth);
        r.screenHeight = static_cast<uint16_t>(gif->SHeight);
        r.left = static_cast<uint16_t>(d.Left);
        r.top = static_cast<uint16_t>(d.Top);
        r.width = static_cast<uint16_t>(d.Width);
        r.height = static_cast<uint16_t>(d.Height);
        r.interlaced = d.Interlace;
        r.indexes.assign(image.RasterBits, image.RasterBits + size_t{r.width} * r.height);
        r.globalColours = Colours(gif->SColorMap);
        r.localColours = Colours(d.ColorMap);
        result = r;
    }
    DGifCloseFile(gif, &error);
    return result;
}

// A file the decoder takes as its format intends: the image descriptor right after the colour
// table, not interlaced, tables of more than two colours (a size field of 0 is read as 256).
// Answers the colour mask of the table in force, or nothing.
std::optional<uint8_t> PlainFile(const std::string& bytes) {
    if (bytes.size() < 13) return std::nullopt;
    const auto byte = [&](size_t at) { return static_cast<uint8_t>(bytes[at]); };
    const auto mask = [](uint8_t fields) {
        return static_cast<uint8_t>((2u << ((fields & 7) == 0 ? 7 : fields & 7)) - 1);
    };
    size_t at = 13;
    if (byte(10) & 0x80) {
        if ((byte(10) & 7) == 0) return std::nullopt;
        at += 3u << ((byte(10) & 7) + 1);
    }
    if (bytes.size() < at + 10 || byte(at) != 0x2C) return std::nullopt;
    const uint8_t fields = byte(at + 9);
    if ((fields & 0x40) || ((fields & 0x80) && (fields & 7) == 0)) return std::nullopt;
    return mask((fields & 0x80) ? fields : byte(10));
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

using vlmtest::LiveBytes;
using vlmtest::OpenDescriptors;

// ---- the decoder on a machine of the test's own

class GifDecoder : public testing::Test {
  protected:
    GifDecoder() : GifDecoder("Esc") {}
    explicit GifDecoder(const std::string& keys) : run_(std::make_unique<ViewerMachine>(keys)) {
        scope_ = std::make_unique<ViewerScope>(run_->state);
        run_->state.startDirectory = dos::CurrentDirectory();
        WriteDriverFile();
    }

    platform::Machine& pc() { return run_->pc(); }

    uint8_t Decode(const std::string& bytes, const std::string& name = "PIC.GIF") {
        run_->dir().Write(name, bytes);
        return DecodeGif(name, Viewer().driverDirectory, kAutomaticMode);
    }
    uint8_t Decode(const GifFile& gif) { return Decode(gif.Bytes()); }

    uint8_t Pixel(uint32_t x, uint32_t y) {
        return pc().video.pixels.at(static_cast<size_t>(y) * pc().video.info.width + x);
    }
    size_t PixelsSet() {
        return pc().video.pixels.size() -
               std::count(pc().video.pixels.begin(), pc().video.pixels.end(), 0);
    }
    bool Graphics() const { return run_->pc().graphics.active; }

    // The DAC a mode starts with.
    std::vector<Rgb> ModeColours(PictureMode mode) {
        platform::Machine other{platform::HeadlessOptions{}};
        platform::MachineScope scope{other};
        bios::SetMode(bgi::BiosModeFor(mode));
        std::vector<Rgb> colours;
        for (int i = 0; i < 256; ++i) colours.push_back(other.dac.Get(i));
        return colours;
    }

    // The screen shows `file` exactly as giflib decodes it: the mode and offsets its logical
    // screen asks for, the first image's indexes in its rectangle, and the DAC with the global
    // table, then the local one over it, the rest as the mode set it.
    void ExpectShownAsGiflib(const std::string& hostPath, const std::string& what) {
        SCOPED_TRACE(what);
        const std::optional<Reference> reference = GiflibDecode(hostPath);
        ASSERT_TRUE(reference) << "giflib cannot read it";
        const Reference& r = *reference;
        ASSERT_EQ(Decode(ReadHostFile(hostPath)), 0);
        const PictureScreen screen = ChoosePictureMode(r.screenWidth, r.screenHeight, 255);
        const PictureOffsets offsets = CentrePicture(screen, r.screenWidth, r.screenHeight);
        ASSERT_TRUE(Graphics());
        EXPECT_EQ(pc().graphics.mode, screen.mode);
        size_t wrong = 0;
        for (uint32_t y = 0; y < r.height; ++y)
            for (uint32_t x = 0; x < r.width; ++x) {
                const uint32_t sx = offsets.x + r.left + x, sy = offsets.y + r.top + y;
                if (sx >= screen.width || sy >= screen.height) continue;
                const uint8_t want = r.indexes[size_t{y} * r.width + x];
                if (Pixel(sx, sy) != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(Pixel(sx, sy))
                                  << ", giflib has " << int(want);
            }
        EXPECT_EQ(wrong, 0u);
        std::vector<Rgb> dac = ModeColours(screen.mode);
        std::copy(r.globalColours.begin(), r.globalColours.end(), dac.begin());
        std::copy(r.localColours.begin(), r.localColours.end(), dac.begin());
        for (int i = 0; i < 256; ++i) EXPECT_EQ(pc().dac.Get(i), dac[i]) << "DAC entry " << i;
        EXPECT_EQ(pc().heap.used(), bgi::kDriverFileBytes);  // the driver's, nothing else
    }

    std::unique_ptr<ViewerMachine> run_;
    std::unique_ptr<ViewerScope> scope_;
};

// ---- pictures of an ordinary encoder

// Pictures Pillow writes, one per case: their sizes ask for every mode and offset of the table.
struct PillowCase {
    const char* what;
    int width, height;
    int colours;         // in the palette Pillow writes
    const char* pixels;  // a Python expression in x and y
};

void PrintTo(const PillowCase& c, std::ostream* out) {
    *out << c.what;
}

class PillowPictures : public GifDecoder, public testing::WithParamInterface<PillowCase> {};

TEST_P(PillowPictures, ShowAsGiflibDecodesThem) {
    const PillowCase& c = GetParam();
    const std::string path = run_->dir().Path("PILLOW.GIF");
    const std::string script =
        "from PIL import Image\n"
        "w, h, n = " +
        std::to_string(c.width) + ", " + std::to_string(c.height) + ", " +
        std::to_string(c.colours) +
        "\n"
        "im = Image.new('P', (w, h))\n"
        "im.putdata([(" +
        c.pixels +
        ") % n for y in range(h) for x in range(w)])\n"
        "im.putpalette([(i * 37 + 11) % 256 for i in range(3 * n)])\n"
        "im.save('" +
        path + "', interlace=False)\n";
    run_->dir().Write("make.py", script);
    // Debian's own interpreter, which the install step gives Pillow.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + run_->dir().Path("make.py")).c_str()), 0)
        << "Pillow (python3-pil) is needed: scripts/install-deps installs it";
    ExpectShownAsGiflib(path, c.what);
}

INSTANTIATE_TEST_SUITE_P(
    Pillow, PillowPictures,
    testing::Values(PillowCase{"Mode0", 320, 200, 256, "x * 3 + y * 7 + (x * y) // 97"},
                    PillowCase{"Mode5Centred", 321, 200, 256, "(x ^ y) + x // 5"},
                    PillowCase{"Mode1", 640, 360, 256,
                               "(x * x + y * y) // 300 + (x * 31 + y * 17) % 5"},
                    PillowCase{"Mode2", 640, 480, 256, "(x * 7919 + y * 104729) // 3 % 251"},
                    PillowCase{"Mode3", 800, 500, 64, "x // 10 + y // 10"},
                    PillowCase{"Sixteen", 100, 60, 16, "x // 4 + y"},
                    // Strings far longer than 1,024 pixels.
                    PillowCase{"OneColour1024x768", 1024, 768, 256, "5"},
                    PillowCase{"LargerThanEveryScreen", 1100, 800, 256, "x // 16 + y // 16"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(GifDecoder, ShowsEveryPlainCorpusPictureAsGiflibDecodesIt) {
    const std::filesystem::path folder = std::filesystem::path(VLM_CORPUS) / "gif";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        const std::optional<uint8_t> mask = PlainFile(ReadHostFile(path));
        if (!mask) continue;
        const std::optional<Reference> r = GiflibDecode(path);
        if (!r) continue;  // giflib refuses it: no reference to compare with
        // Pixels beyond the table's colours: the decoder masks them, on purpose.
        if (std::any_of(r->indexes.begin(), r->indexes.end(), [&](uint8_t i) { return i > *mask; }))
            continue;
        ExpectShownAsGiflib(path, entry.path().filename().string());
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no plain picture in " << folder;
}

// ---- statuses, damaged files and the mends

// The picture most cases start from: an 8x8 logical screen and image, in mode 0 at (156, 96).
GifFile Plain() {
    GifFile gif;
    gif.Pixels(Pattern(64, 8));
    return gif;
}
constexpr uint32_t kPlainX = 156, kPlainY = 96;

std::string Cut(const GifFile& gif, size_t bytes) {
    return gif.Bytes().substr(0, bytes);
}

struct StatusCase {
    const char* what;
    std::string bytes;
    uint8_t status;
    bool graphics;     // graphics on when the decoder returns
    size_t pixelsSet;  // on the screen
};

void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << c.what;
}

class StatusTest : public GifDecoder, public testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTest, AnswersItsStatusAndDrawsWhatTheDataHolds) {
    const StatusCase& c = GetParam();
    const size_t descriptors = OpenDescriptors();
    EXPECT_EQ(Decode(c.bytes), c.status);
    EXPECT_EQ(Viewer().gifDecoder.status, c.status);
    EXPECT_EQ(Graphics(), c.graphics);
    if (Graphics()) {
        EXPECT_EQ(PixelsSet(), c.pixelsSet);
    }
    // The file is closed and the read buffer given back, whatever the answer.
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(pc().heap.used(), Graphics() ? bgi::kDriverFileBytes : 0u);
}

GifFile With(const std::function<void(GifFile&)>& change) {
    GifFile gif = Plain();
    change(gif);
    return gif;
}

INSTANTIATE_TEST_SUITE_P(
    Files, StatusTest,
    testing::Values(
        StatusCase{"Plain", Plain().Bytes(), 0, true, 64},
        StatusCase{"GraphicControlBeforeTheImage", With([](GifFile& g) {
                                                       g.beforeImage = std::string(
                                                           "\x21\xF9\x04\x00\x00\x00\x00\x00", 8);
                                                   }).Bytes(),
                   5, true, 0},
        StatusCase{"CommentBeforeTheImage", With([](GifFile& g) {
                                                g.beforeImage = std::string(
                                                    "\x21\xFE\x03"
                                                    "abc\0",
                                                    7);
                                            }).Bytes(),
                   5, true, 0},
        StatusCase{"Interlaced", With([](GifFile& g) { g.imageFields = 0x40; }).Bytes(), 4, true,
                   0},
        // The signature is not looked at; text has no descriptor where one must be.
        StatusCase{"NotAPicture", "This is plain text, not a picture at all.\r\n", 5, true, 0},
        StatusCase{"ClearThenEnd", With([](GifFile& g) {
                                       g.Codes({256, 257});
                                   }).Bytes(),
                   0, true, 0},
        StatusCase{"EndAtOnce", With([](GifFile& g) { g.Codes({257}); }).Bytes(), 0, true, 0},
        // Data that does not begin with a clear starts as if it did.
        StatusCase{"NoClearFirst", With([](GifFile& g) {
                                       g.Codes({1, 2, 3, 257});
                                   }).Bytes(),
                   0, true, 3},
        StatusCase{"LargestMinimumCodeSize", With([](GifFile& g) {
                                                 g.minimumCodeSize = 11;
                                                 g.Codes({2048, 1, 2, 3, 2049});
                                             }).Bytes(),
                   0, true, 3},
        // A clear code of 4,096 or more would be past the tables.
        StatusCase{"MinimumCodeSizeAbove11", With([](GifFile& g) {
                                                 g.minimumCodeSize = 12;
                                                 g.data = SubBlocks(std::string(40, '\x11'));
                                             }).Bytes(),
                   5, true, 0},
        StatusCase{"MinimumCodeSize255", With([](GifFile& g) { g.minimumCodeSize = 255; }).Bytes(),
                   5, true, 0},
        // Files that end early: the viewer goes on with status 2.
        StatusCase{"EmptyFile", "", 2, false, 0},
        StatusCase{"EndsInsideTheHeader", Cut(Plain(), 12), 2, false, 0},
        StatusCase{"EndsInsideTheGlobalTable", Cut(Plain(), 13 + 400), 2, true, 0},
        StatusCase{"EndsInsideTheDescriptor", Cut(Plain(), 13 + 768 + 9), 2, true, 0},
        StatusCase{"EndsInsideTheLocalTable",
                   Cut(With([](GifFile& g) {
                           g.imageFields = 0x81;
                           g.localTable = ColourTable(4);
                       }),
                       13 + 768 + 10 + 11),
                   2, true, 0},
        StatusCase{"EndsBeforeTheMinimumCodeSize", Cut(Plain(), 13 + 768 + 10), 2, true, 0},
        StatusCase{"EndsBeforeTheFirstBlock", Cut(Plain(), 13 + 768 + 11), 2, true, 0},
        StatusCase{"EndsAfterTheFirstBlocksLength", Cut(Plain(), 13 + 768 + 12), 2, true, 0},
        StatusCase{"EmptyDataBlock",
                   With([](GifFile& g) { g.data = std::string(1, '\0'); }).Bytes(), 2, true, 0},
        // A two-colour table is read as 768 bytes: a small file ends inside it.
        StatusCase{"SmallTwoColourPicture", With([](GifFile& g) {
                                                g.screenFields = 0x80;
                                                g.globalTable = ColourTable(2);
                                            }).Bytes(),
                   2, true, 0},
        // The data ends before its end code: what was decoded stays, nothing after is taken.
        StatusCase{"DataEndsAtTheBlockTerminator",
                   With([](GifFile& g) {
                       g.data = SubBlocks(PackCodes({256, 1, 2, 3}, 8));
                       g.after = ",\0\0\0\0\x08\0\x08\0\0\x08\x05\x00\x01\x02\x03\x04\x05;";
                   }).Bytes(),
                   0, true, 3},
        StatusCase{"FileEndsInsideTheData",
                   Cut(With([](GifFile& g) {
                           g.Codes({256, 1, 2, 3, 4, 5, 6, 7, 8, 257});
                       }),
                       13 + 768 + 10 + 1 + 1 + 5),
                   0, true, 3},
        // A loop in corrupt data ends the image where the walk outgrows the stack: entry 7 is
        // its own prefix, and the 2 after it is not drawn.
        StatusCase{"ALoopInCorruptData", With([](GifFile& g) {
                                             g.screenFields = 0x81;
                                             g.globalTable = ColourTable(4);
                                             g.minimumCodeSize = 2;
                                             g.Codes({4, 1, 7, 6, 7, 2, 5});
                                         }).Bytes(),
                   0, true, 5},
        // Sizes and places that once wrapped in 16 bits: no pixel lands back on the screen.
        StatusCase{"ZeroWideImage", With([](GifFile& g) { g.width = 0; }).Bytes(), 0, true, 0},
        StatusCase{"RightEdgePast65535", With([](GifFile& g) {
                                             g.left = 65535;
                                             g.width = 2;
                                         }).Bytes(),
                   0, true, 0},
        StatusCase{"ImageBelowTheScreen", With([](GifFile& g) { g.top = 200; }).Bytes(), 0, true,
                   0}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(GifDecoder, DataAfterTheBlockTerminatorIsNeverTakenAsCodes) {
    GifFile gif = Plain();
    gif.data = SubBlocks(PackCodes({256, 1, 2, 3}, 8));
    // A second image follows, whose data would draw 4 and 5.
    gif.after = ",\0\0\0\0\x08\0\x08\0\0\x08" + SubBlocks(PackCodes({256, 4, 5, 257}, 8)) + ";";
    ASSERT_EQ(Decode(gif), 0);
    for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(Pixel(kPlainX + x, kPlainY), x < 3 ? x + 1 : 0);
}

TEST_F(GifDecoder, RowsAreNotCountedButThePenStopsBelowTheScreen) {
    // Twelve pixels for a 4x2 image: the third row is drawn below the image, on purpose.
    GifFile gif;
    gif.width = 4;
    gif.height = 2;
    gif.Pixels(Pattern(12, 4));
    ASSERT_EQ(Decode(gif), 0);
    EXPECT_EQ(PixelsSet(), 12u);
    EXPECT_NE(Pixel(kPlainX + 3, kPlainY + 2), 0);
    // A one-pixel column far longer than 65,536 rows: the first 200 stay as drawn, nothing comes
    // back to the top.
    GifFile column;
    column.screenWidth = 320;
    column.screenHeight = 200;
    column.width = 1;
    column.height = 1;
    std::vector<uint8_t> pixels(200, 1);
    pixels.resize(200 + 65536 + 300, 2);
    column.Pixels(pixels);
    ASSERT_EQ(Decode(column), 0);
    for (uint32_t y = 0; y < 200; ++y) ASSERT_EQ(Pixel(0, y), 1) << "row " << y;
    EXPECT_EQ(PixelsSet(), 200u);
}

TEST_F(GifDecoder, AnImageSmallerThanItsScreenIsDrawnAtItsPlaceInTheCentredArea) {
    GifFile gif;
    gif.screenWidth = 100;
    gif.screenHeight = 50;
    gif.left = 10;
    gif.top = 5;
    gif.width = 4;
    gif.height = 2;
    gif.Pixels({9, 8, 7, 6, 5, 4, 3, 2});
    ASSERT_EQ(Decode(gif), 0);
    EXPECT_EQ(pc().graphics.mode, 0);
    EXPECT_EQ(Pixel(110 + 10, 75 + 5), 9);
    EXPECT_EQ(Pixel(110 + 13, 75 + 6), 2);
    EXPECT_EQ(PixelsSet(), 8u);
}

// ---- the decoder's own ways, kept on purpose

TEST_F(GifDecoder, ATwoColourTableIsReadAs768Bytes) {
    // Size field 0 counts as 7: 256 colours are loaded, the descriptor and the data among them,
    // and the descriptor is looked for 762 bytes too far on.
    GifFile gif;
    gif.screenFields = 0x80;
    gif.globalTable = ColourTable(2);
    gif.width = gif.height = 80;
    gif.minimumCodeSize = 2;
    std::mt19937 random(7);
    std::vector<uint8_t> pixels(80 * 80);
    for (uint8_t& pixel : pixels) pixel = random() % 2;
    gif.Pixels(pixels);
    const std::string bytes = gif.Bytes();
    ASSERT_GT(bytes.size(), 13u + 768 + 10);
    ASSERT_NE(bytes[13 + 768], ',');
    EXPECT_EQ(Decode(bytes), 5);
    EXPECT_EQ(PixelsSet(), 0u);
    const auto entry = [&](size_t at) {
        return Rgb{static_cast<uint8_t>(uint8_t(bytes[at]) >> 2),
                   static_cast<uint8_t>(uint8_t(bytes[at + 1]) >> 2),
                   static_cast<uint8_t>(uint8_t(bytes[at + 2]) >> 2)};
    };
    EXPECT_EQ(pc().dac.Get(1), entry(13 + 3));
    EXPECT_EQ(pc().dac.Get(2), (Rgb{0x2C >> 2, 0, 0}));  // the descriptor's separator
    EXPECT_EQ(pc().dac.Get(255), entry(13 + 765));
}

TEST_F(GifDecoder, ALocalTableGoesOverTheGlobalOneAndSetsTheColourMask) {
    GifFile gif;
    gif.screenFields = 0x82;  // 8 colours
    gif.globalTable = ColourTable(8);
    gif.imageFields = 0x81;  // 4 colours of its own
    gif.localTable = ColourTable(4, 100);
    gif.minimumCodeSize = 3;
    // After the clear, 13 stands for 13 AND 3 (the local mask), not 13 AND 7.
    gif.Codes({8, 13, 2, 9});
    const std::vector<Rgb> modeColours = ModeColours(0);
    ASSERT_EQ(Decode(gif), 0);
    EXPECT_EQ(Pixel(kPlainX, kPlainY), 1);
    EXPECT_EQ(Pixel(kPlainX + 1, kPlainY), 2);
    const auto colour = [](int c) {
        return Rgb{static_cast<uint8_t>((c * 4 & 0xFC) >> 2),
                   static_cast<uint8_t>(((255 - c * 4) & 0xFC) >> 2),
                   static_cast<uint8_t>((c * 8 & 0xFC) >> 2)};
    };
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pc().dac.Get(i), colour(i + 100)) << i;
    for (int i = 4; i < 8; ++i) EXPECT_EQ(pc().dac.Get(i), colour(i)) << i;
    for (int i = 8; i < 256; ++i) EXPECT_EQ(pc().dac.Get(i), modeColours[i]) << i;
}

TEST_F(GifDecoder, ASixteenColourImageLoadsSixteenEntriesAndMasksWithFifteen) {
    GifFile gif;
    gif.screenFields = 0x83;
    gif.globalTable = ColourTable(16);
    // An 8-bit code size, as ordinary encoders write for 16 colours: 13h after the clear is 3.
    gif.Codes({256, 0x13, 0x05, 257});
    const std::vector<Rgb> modeColours = ModeColours(0);
    ASSERT_EQ(Decode(gif), 0);
    EXPECT_EQ(Pixel(kPlainX, kPlainY), 3);
    EXPECT_EQ(Pixel(kPlainX + 1, kPlainY), 5);
    EXPECT_EQ(pc().dac.Get(15), (Rgb{60 >> 2, (255 - 60) >> 2, 120 >> 2}));
    for (int i = 16; i < 256; ++i) EXPECT_EQ(pc().dac.Get(i), modeColours[i]) << i;
}

TEST_F(GifDecoder, ClearCodesInARowCountAsOne) {
    // A checkerboard of 64 pixels after two clears: 64 pixels, the image and nothing more.
    GifFile gif;
    gif.screenFields = 0x81;
    gif.globalTable = ColourTable(4);
    gif.minimumCodeSize = 2;
    std::vector<uint8_t> board(64);
    for (size_t i = 0; i < 64; ++i) board[i] = static_cast<uint8_t>(1 + (i % 8 + i / 8) % 2);
    std::vector<uint16_t> codes = EncodeLzw(board, 2);
    codes.insert(codes.begin(), 4);
    gif.Codes(codes);
    ASSERT_EQ(Decode(gif), 0);
    EXPECT_EQ(PixelsSet(), 64u);
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(Pixel(kPlainX + i % 8, kPlainY + i / 8), board[i]) << i;
    // And clears in a row inside the data.
    codes = {4, 1, 2, 4, 4, 4, 3, 1, 5};
    gif.Codes(codes);
    ASSERT_EQ(Decode(gif), 0);
    EXPECT_EQ(PixelsSet(), 4u);
    for (uint32_t x = 0; x < 4; ++x)
        EXPECT_EQ(Pixel(kPlainX + x, kPlainY), (x == 2 ? 3 : x == 3 ? 1 : x + 1));
}

TEST_F(GifDecoder, ACodeBeyondTheMaskAfterAClearIsMaskedAndStringsOnItAreWalked) {
    // A four-colour table with 8-bit codes. Before the clear, entry 258 becomes 1 2; after it,
    // 258 comes first and stands for 258 AND 3 = 2; the 258 after that is not in the new table
    // yet, so it is the last string (258, walked through the old entry: 1 2) and its first pixel
    // drawn before, 2.
    GifFile gif;
    gif.screenFields = 0x81;
    gif.globalTable = ColourTable(4);
    gif.Codes({256, 1, 2, 3, 256, 258, 258, 257});
    ASSERT_EQ(Decode(gif), 0);
    std::vector<uint8_t> row;
    for (uint32_t x = 0; x < 8; ++x) row.push_back(Pixel(kPlainX + x, kPlainY));
    EXPECT_EQ(row, (std::vector<uint8_t>{1, 2, 3, 2, 1, 2, 2, 0}));
}

TEST_F(GifDecoder, ACodeUpToTheMaskNotInTheTableYetIsTheLastStringAndItsFirstPixel) {
    // 256 colours with 4-bit codes: 25 is a colour of the table, but the table's next code is
    // 19, so 25 is the last string (2) and its first pixel. The 21 after it, not in the table
    // either, is then the string that 25 stands for in the table (its pixel) and the first pixel
    // of the last string, not a repeat of what 25 drew.
    GifFile gif;
    gif.minimumCodeSize = 4;
    gif.Codes({16, 1, 2, 25, 21, 17});
    ASSERT_EQ(Decode(gif), 0);
    std::vector<uint8_t> row;
    for (uint32_t x = 0; x < 7; ++x) row.push_back(Pixel(kPlainX + x, kPlainY));
    EXPECT_EQ(row, (std::vector<uint8_t>{1, 2, 2, 2, 25, 2, 0}));
}

TEST_F(GifDecoder, EveryPictureStartsFromAFreshTable) {
    // The first picture fills entry 6 with the string 1 2.
    GifFile first = Plain();
    first.screenFields = 0x81;
    first.globalTable = ColourTable(4);
    first.minimumCodeSize = 2;
    first.Codes({4, 1, 2, 3, 5});
    ASSERT_EQ(Decode(first), 0);
    ASSERT_EQ(Pixel(kPlainX + 1, kPlainY), 2);
    // The second reads entry 6 without having filled it: its table is empty, so 0 0.
    GifFile second = first;
    second.minimumCodeSize = 8;
    second.Codes({256, 1, 6, 3, 257});
    ASSERT_EQ(Decode(second), 0);
    const std::vector<uint8_t> row = {Pixel(kPlainX, kPlainY), Pixel(kPlainX + 1, kPlainY),
                                      Pixel(kPlainX + 2, kPlainY), Pixel(kPlainX + 3, kPlainY)};
    EXPECT_EQ(row, (std::vector<uint8_t>{1, 0, 0, 3}));
}

// ---- the header check, the texts, graphics that cannot start

TEST_F(GifDecoder, TheHeaderCheckOpensReadsThirteenBytesAndCloses) {
    run_->dir().Write("TWELVE.GIF", std::string(12, 'G'));
    run_->dir().Write("THIRTEEN.GIF", std::string(13, 'G'));
    std::filesystem::create_directory(run_->dir().Path("FOLDER.GIF"));
    const size_t descriptors = OpenDescriptors();
    for (auto [name, status] : {std::pair<const char*, uint8_t>{"MISSING.GIF", 1},
                                {"", 1},
                                {"FOLDER.GIF", 1},
                                {"TWELVE.GIF", 2},
                                {"THIRTEEN.GIF", 0}}) {
        Viewer().gifDecoder.status = 9;
        EXPECT_EQ(CheckGifHeader(name), status) << name;
        EXPECT_EQ(Viewer().gifDecoder.status, status) << name;
        // The decoder fails at the same point, before graphics starts.
        if (status != 0) {
            EXPECT_EQ(DecodeGif(name, Viewer().driverDirectory, kAutomaticMode), status) << name;
            EXPECT_FALSE(Graphics());
        }
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_TRUE(pc().video.info.text);
}

TEST(GifErrorText, HasItsFiveTextsAndLeavesTheCallersOtherwise) {
    EXPECT_EQ(GifErrorText(0, "x"), "no errors");
    EXPECT_EQ(GifErrorText(1, "x"), "cannot open file");
    EXPECT_EQ(GifErrorText(2, "x"), "error reading file");
    EXPECT_EQ(GifErrorText(4, "x"), "cannot display interlaced pictures");
    EXPECT_EQ(GifErrorText(5, "x"), "file is invalid: wrong data encountered");
    for (uint8_t code : {3, 6, 255}) EXPECT_EQ(GifErrorText(code, "before"), "before") << int(code);
}

TEST_F(GifDecoder, GraphicsThatCannotStartWriteTheLineAndAnswerNoErrors) {
    DeleteDriverFile();
    std::filesystem::remove(run_->dir().Path("svga256.bgi"));
    console::GotoXY(1, 4);
    const size_t descriptors = OpenDescriptors();
    EXPECT_EQ(Decode(Plain()), 0);
    EXPECT_TRUE(pc().video.info.text);
    EXPECT_EQ(run_->Row(4).substr(0, 41), std::string(kUnsupportedModeLine));
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(pc().heap.used(), 0u);
}

// ---- Esc

TEST_F(GifDecoder, EscHeldBeforeThePictureStopsItAfterItsFirstCode) {
    pc().keyboard.SetScanCode(0x01);
    pc().keyboard.Push({0x1B, 0x01});
    ASSERT_EQ(Decode(Plain()), 0);
    EXPECT_EQ(PixelsSet(), 1u);
    // The Esc typed during drawing is thrown away with the end of drawing.
    EXPECT_TRUE(pc().keyboard.Empty());
}

class GifDecoderWithEsc : public GifDecoder {
  protected:
    GifDecoderWithEsc() : GifDecoder("wait:20 hold:Esc") {}
};

TEST_F(GifDecoderWithEsc, AnEscHeldPartWayStopsTheDrawingAtTheNextCode) {
    GifFile gif;
    gif.screenWidth = gif.width = 640;
    gif.screenHeight = gif.height = 480;
    const std::vector<uint8_t> pixels = Pattern(640 * 480, 640);
    gif.Pixels(pixels);
    const int64_t start = pc().clock.Now();
    ASSERT_EQ(Decode(gif), 0);
    // Stopped at once after the hold, 20 ms on the program's clock; the keyboard flush at the end
    // of drawing adds its poll of 1 ms.
    EXPECT_GE(pc().clock.Now(), 20'000);
    EXPECT_LT(pc().clock.Now(), std::max<int64_t>(start, 20'000) + 1'000 + 200);
    // What was drawn is the picture's beginning, and it stays.
    size_t drawn = 0;
    while (drawn < pixels.size() && pc().video.pixels[drawn] != 0) ++drawn;
    EXPECT_GT(drawn, 0u);
    EXPECT_LT(drawn, pixels.size());
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + drawn, pc().video.pixels.begin()));
    EXPECT_EQ(PixelsSet(), drawn);
}

// The Esc test is one port read a code, 2 us of program time each: a picture costs that for every
// code but the clear and end codes, over what a picture without a pixel costs. (Inside its screen:
// a picture whose last row is the screen's stops with that row, before its last code's test.)
class GifDecoderOnTheClock : public GifDecoder {
  protected:
    GifDecoderOnTheClock() : GifDecoder("wait:600000 hold:Esc") {}
};

TEST_F(GifDecoderOnTheClock, EveryCodeCostsTheProgramTimeOfOneEscTest) {
    int64_t start = pc().clock.Now();
    ASSERT_EQ(Decode(With([](GifFile& g) { g.Codes({256, 257}); })), 0);
    const int64_t frame = pc().clock.Now() - start;
    GifFile gif;
    gif.screenWidth = gif.width = 600;
    gif.screenHeight = gif.height = 440;
    const std::vector<uint16_t> codes = EncodeLzw(Pattern(600 * 440, 600), 8);
    gif.Codes(codes);
    const auto tested =
        std::count_if(codes.begin(), codes.end(), [](uint16_t c) { return c < 256 || c > 257; });
    start = pc().clock.Now();
    ASSERT_EQ(Decode(gif), 0);
    EXPECT_EQ(pc().clock.Now() - start - frame, 2 * tested);
}

// A picture of one colour is strings one pixel longer each: the k-th code draws k pixels.
class GifDecoderWithEscSoon : public GifDecoder {
  protected:
    GifDecoderWithEscSoon() : GifDecoder("wait:2 hold:Esc") {}
};

TEST_F(GifDecoderWithEscSoon, AnEscHeldBetweenTwoLongStringsStopsAfterTheFirstAllDrawn) {
    GifFile gif;
    gif.screenWidth = gif.width = 1024;
    gif.screenHeight = gif.height = 768;
    gif.Pixels(std::vector<uint8_t>(1024 * 768, 5));
    int64_t start = pc().clock.Now();
    ASSERT_EQ(Decode(gif), 0);
    const int64_t stopped = pc().clock.Now() - start;
    const size_t drawn = PixelsSet();
    EXPECT_TRUE(std::all_of(pc().video.pixels.begin(), pc().video.pixels.begin() + drawn,
                            [](uint8_t pixel) { return pixel == 5; }));
    // The codes tested, from what the frame costs without one (Esc still held).
    start = pc().clock.Now();
    ASSERT_EQ(Decode(With([](GifFile& g) { g.Codes({256, 257}); })), 0);
    const int64_t codes = (stopped - (pc().clock.Now() - start)) / 2;
    ASSERT_GT(codes, 1);
    ASSERT_LT(codes, 1200);  // of about 1,250
    // Every pixel of those codes is on the screen, and none of the next one's.
    EXPECT_EQ(drawn, static_cast<size_t>(codes * (codes + 1) / 2));
}

// ---- many pictures

TEST(GifDecoderRun, FiftyPicturesInARowTakeNoMoreThanOne) {
    std::string keys;
    for (int i = 0; i < 60; ++i) keys += "x ";
    ViewerMachine run(keys);
    ViewerScope scope(run.state);
    RecordStartMode();
    run.state.startDirectory = dos::CurrentDirectory();
    WriteDriverFile();
    GifFile gif;
    gif.screenWidth = gif.width = 320;
    gif.screenHeight = gif.height = 200;
    gif.Pixels(Pattern(320 * 200, 320));
    run.dir().Write("PIC.GIF", gif.Bytes());
    // Damaged ones among them do not end the viewer.
    run.dir().Write("CUT.GIF", gif.Bytes().substr(0, 400));
    const auto show = [&](int i) {
        ViewGifFile(i % 5 == 4 ? "CUT.GIF" : "PIC.GIF");
        ASSERT_TRUE(run.pc().video.info.text);
        ASSERT_EQ(run.pc().heap.used(), 0u);
    };
    for (int i = 0; i < 5; ++i) show(i);
    const size_t liveBefore = LiveBytes(), descriptorsBefore = OpenDescriptors();
    for (int i = 0; i < 50; ++i) show(i);
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
    EXPECT_LT(LiveBytes(), liveBefore + 64 * 1024);
}

// Every corpus file, damaged and hostile ones included, returns and leaves nothing behind.
TEST_F(GifDecoder, EveryCorpusFileReturnsAndGivesEverythingBack) {
    const std::filesystem::path folder = std::filesystem::path(VLM_CORPUS) / "gif";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
    const size_t descriptors = OpenDescriptors();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const uint8_t status = Decode(ReadHostFile(entry.path().string()));
        EXPECT_TRUE(status == 0 || status == 2 || status == 4 || status == 5)
            << entry.path().filename() << ": " << int(status);
        EXPECT_EQ(pc().heap.used(), Graphics() ? bgi::kDriverFileBytes : 0u)
            << entry.path().filename();
        bios::SetMode(platform::vmode::kText80x25);
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

}  // namespace
