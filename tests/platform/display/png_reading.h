// Snapshots read back with libpng, as any viewer would, and a machine with a folder of its own
// for the snaps a test writes.
#pragma once
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace vlmtest {

struct Pixel {
    uint8_t r, g, b;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << ")";
}

struct DecodedPng {
    int width = 0, height = 0;
    bool colourMapped = false;  // a palette image
    unsigned paletteEntries = 0;
    std::vector<uint8_t> rgb;

    Pixel At(int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

inline DecodedPng DecodePng(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    DecodedPng png;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return png;
    }
    png.colourMapped = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    png.paletteEntries = image.colormap_entries;
    image.format = PNG_FORMAT_RGB;
    png.width = static_cast<int>(image.width);
    png.height = static_cast<int>(image.height);
    png.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr))
        ADD_FAILURE() << path << ": " << image.message;
    return png;
}

// A headless machine, and a folder of the test's own (named after the test) for its files.
struct MachineWithFolder : ::testing::Test {
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope{pc};
    std::filesystem::path dir;

    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::path(::testing::TempDir()) /
              (std::string("vlm_") + test->test_suite_name() + "_" + test->name() + "_" +
               std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

}  // namespace vlmtest
