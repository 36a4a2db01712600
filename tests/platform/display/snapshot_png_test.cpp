// The PNG a snap writes, read back with libpng: a palette image whose decoded RGB is exactly what
// the monitor shows, in every mode and however the DAC, its mask and the attribute controller are
// set.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/display/render.h"
#include "platform/display/snapshot.h"
#include "platform/machine/machine.h"
#include "tests/platform/display/mode_sizes.h"
#include "tests/platform/display/png_reading.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using vlmtest::DecodedPng;
using vlmtest::Pixel;

DecodedPng Decode(const fs::path& path) {
    return vlmtest::DecodePng(path);
}

struct SnapshotPngTest : vlmtest::MachineWithFolder {
    DecodedPng Snap() {
        const fs::path path = dir / "snap.png";
        std::string error;
        EXPECT_TRUE(WriteSnap(pc, path.string(), &error)) << error;
        return Decode(path);
    }

    // What the monitor shows, as a snap renders it: blinking text visible, no cursor.
    Frame Shown() const {
        RenderOptions options;
        options.blinkOn = true;
        options.showCursor = false;
        return Render(pc, options);
    }

    void Fill(int colours) {
        const int cells = pc.video.info.columns * pc.video.info.rows;
        for (int i = 0; i < cells; ++i) {
            // Below 256, each cell in one colour (foreground and background alike).
            const uint8_t attr = colours >= 256 ? static_cast<uint8_t>(i * 7)
                                                : static_cast<uint8_t>(i % colours * 0x11);
            pc.video.PutCell(i / pc.video.info.columns, i % pc.video.info.columns,
                             {static_cast<uint8_t>(i * 13), attr});
        }
        for (size_t i = 0; i < pc.video.pixels.size(); ++i)
            pc.video.pixels[i] = static_cast<uint8_t>(i * 31 % colours);
    }
};

// Each mode with screens of one colour to all 256 (the bits a pixel the file needs differ), the
// DAC reloaded, its pixel mask narrowed, the attribute controller remapped and blink turned off.
TEST_F(SnapshotPngTest, DecodedPixelsAreTheShownFrameInEveryModeAndPalette) {
    struct Setting {
        const char* name;
        int colours;
        std::function<void(Machine&)> apply;
    };
    const std::vector<Setting> settings = {
        {"one colour", 1, [](Machine&) {}},
        {"two colours", 2, [](Machine&) {}},
        {"three colours", 3, [](Machine&) {}},
        {"sixteen colours", 16, [](Machine&) {}},
        {"all values", 256, [](Machine&) {}},
        {"DAC reloaded", 256,
         [](Machine& pc) {
             for (int i = 0; i < 256; ++i)
                 pc.dac.Set(i,
                            {uint8_t(i * 5 & 63), uint8_t((i * 11 + 7) & 63), uint8_t(i * 3 & 63)});
         }},
        {"pixel mask and attribute controller", 256,
         [](Machine& pc) {
             for (int i = 0; i < 256; ++i) pc.dac.Set(i, {uint8_t(i & 63), uint8_t(i >> 2), 9});
             for (int i = 0; i < 16; ++i)
                 pc.video.attributePalette[i] = static_cast<uint8_t>((i * 37 + 5) & 0x3F);
             ports::Out(0x3C6, 0x3F);
             pc.video.blinkEnabled = false;
         }},
    };
    for (const auto& mode : test::kModeSizes) {
        for (const Setting& setting : settings) {
            SCOPED_TRACE(::testing::Message()
                         << "mode " << std::hex << int(mode.mode) << (mode.font8x8 ? " 8x8" : "")
                         << ", " << setting.name);
            bios::SetMode(mode.mode);
            if (mode.font8x8) bios::LoadFont8x8();
            Fill(setting.colours);
            setting.apply(pc);
            const DecodedPng png = Snap();
            const Frame shown = Shown();
            ASSERT_EQ(png.width, mode.width);
            ASSERT_EQ(png.height, mode.height);
            EXPECT_TRUE(png.colourMapped);
            EXPECT_TRUE(png.rgb == shown.rgb);
            ports::Out(0x3C6, 0xFF);
        }
    }
}

// Pixels known from the hardware's tables, not from the renderer.
TEST_F(SnapshotPngTest, DecodedPixelsHaveTheColoursTheHardwareGives) {
    struct Case {
        const char* name;
        uint8_t mode;
        std::function<void(Machine&)> draw;
        int x, y;
        Pixel expected;
    };
    const Pixel yellow{255, 255, 85}, blue{0, 0, 170}, brightRed{255, 85, 85}, red{170, 0, 0};
    const std::vector<Case> cases = {
        {"a full block in yellow", vmode::kText80x25,
         [](Machine& pc) {
             pc.video.PutCell(0, 0, {0xDB, 0x0E});
         },
         0, 0, yellow},
        {"its ninth dot, as for every line-drawing character", vmode::kText80x25,
         [](Machine& pc) {
             pc.video.PutCell(0, 0, {0xDB, 0x0E});
         },
         8, 15, yellow},
        {"a blank on blue", vmode::kText80x25,
         [](Machine& pc) {
             pc.video.PutCell(24, 79, {' ', 0x1F});
         },
         719, 399, blue},
        {"a blinking character, shown", vmode::kText80x25,
         [](Machine& pc) {
             pc.video.PutCell(0, 1, {0xDB, 0x8E});
         },
         9, 0, yellow},
        {"a bright background with blink off", vmode::kText80x25,
         [](Machine& pc) {
             pc.video.blinkEnabled = false;
             pc.video.PutCell(0, 1, {' ', 0xC0});
         },
         9, 0, brightRed},
        {"brown's DAC entry reloaded", vmode::kText80x25,
         [](Machine& pc) {
             pc.video.PutCell(0, 0, {' ', 0x60});
             pc.dac.Set(0x14, {63, 0, 63});
         },
         3, 3, Pixel{255, 0, 255}},
        {"a 256-colour pixel through the DAC", vmode::kVga320x200,
         [](Machine& pc) {
             pc.video.pixels[199 * 320 + 319] = 200;
             pc.dac.Set(200, {1, 2, 3});
         },
         319, 199, Pixel{4, 8, 12}},
        {"a pixel through the pixel mask", vmode::kVga320x200,
         [](Machine& pc) {
             pc.video.pixels[0] = 0x11;
             ports::Out(0x3C6, 0x0F);
         },
         0, 0, blue},
        {"a 16-colour pixel through the attribute controller", vmode::kEga640x200,
         [](Machine& pc) { pc.video.pixels[10] = 0x14; }, 10, 0, red},
        {"the last pixel of 1024x768", vmode::kSvga1024x768,
         [](Machine& pc) { pc.video.pixels[1024 * 768 - 1] = 1; }, 1023, 767, blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bios::SetMode(c.mode);
        c.draw(pc);
        const DecodedPng png = Snap();
        ASSERT_GT(png.width, c.x);
        ASSERT_GT(png.height, c.y);
        EXPECT_EQ(png.At(c.x, c.y), c.expected);
        ports::Out(0x3C6, 0xFF);
    }
}

// The file holds the colours the screen shows and no others, so a plain text screen stays small.
TEST_F(SnapshotPngTest, PaletteHoldsTheColoursShown) {
    pc.video.PutCell(0, 0, {'A', 0x1E});
    pc.video.PutCell(5, 5, {0xB1, 0x4F});
    const DecodedPng png = Snap();
    EXPECT_TRUE(png.colourMapped);
    EXPECT_EQ(png.paletteEntries, 5u);  // black, blue, yellow, red, white
}

}  // namespace
}  // namespace platform
