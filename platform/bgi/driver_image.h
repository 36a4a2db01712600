// The 256-colour graphics driver as a file: what the viewer writes out as "svga256.bgi" at start
// and the graphics layer loads from there for every picture. It is data, checked when loaded and
// never run: a header that names the driver and its six modes, padding to the size the pack has
// always carried, and a checksum over everything before it.
//
//   offset  size  field
//        0     8  signature "VLMBGI" 1Ah 00h
//        8     2  layout version (1), little-endian like every number here
//       10     2  file size, 8,956
//       12     8  driver name "SVGA256", NUL-padded
//       20     2  number of modes (6)
//       22   192  six mode records of 32 bytes: width, height, colours (2 bytes each), the
//                 mode's name (26 bytes, NUL-padded)
//      214  8738  padding, zero
//     8952     4  CRC-32 (the zip polynomial) of bytes 0-8951
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace bgi {

inline constexpr size_t kDriverFileBytes = 8956;
inline constexpr std::string_view kDriverName = "SVGA256";
inline constexpr std::string_view kDriverFileName = "svga256.bgi";
inline constexpr int kModeCount = 6;

struct ModeInfo {
    uint16_t width;
    uint16_t height;
    std::string_view name;
};
// Mode numbers 0-5 of the driver.
inline constexpr std::array<ModeInfo, kModeCount> kModes = {{
    {320, 200, "VGA/MCGA 320x200x256"},
    {640, 400, "SuperVGA 640x400x256"},
    {640, 480, "SuperVGA 640x480x256"},
    {800, 600, "SuperVGA 800x600x256"},
    {1024, 768, "SuperVGA 1024x768x256"},
    {640, 350, "SuperVGA 640x350x256"},
}};

using DriverImage = std::array<uint8_t, kDriverFileBytes>;

// The image as the viewer carries it.
const DriverImage& Svga256Driver();

// What a loader finds in a file's bytes.
enum class DriverCheck { Ok, WrongSize, NotADriver, WrongVersion, OtherDriver, BadChecksum };
DriverCheck CheckDriverImage(std::span<const uint8_t> bytes);

uint32_t Crc32(std::span<const uint8_t> bytes);

}  // namespace bgi
