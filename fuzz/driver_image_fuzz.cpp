// The graphics driver file check on any bytes: it answers what a second reading of the layout of
// platform/bgi/driver_image.h answers, field by field in the same order, with a CRC-32 worked
// out a bit at a time; and a file it takes names the driver and its modes as the layout says.
// The first byte of the input says what the rest is: even, the whole file; odd, changes to the
// driver the viewer carries (offset high, offset low, byte; repeated), its checksum made again
// when the byte's second bit is set, so that files near the real one are tried too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/bgi/driver_image.h"

namespace {

using bgi::DriverCheck;

void Check(bool holds) {
    if (!holds) std::abort();
}

uint32_t BitwiseCrc32(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

uint32_t Little(std::span<const uint8_t> bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value |= uint32_t{bytes[at + i]} << (8 * i);
    return value;
}

void PutCrc(std::vector<uint8_t>& image) {
    const uint32_t crc = BitwiseCrc32(std::span(image).first(8952));
    for (int i = 0; i < 4; ++i) image[8952 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

DriverCheck Expected(std::span<const uint8_t> bytes) {
    if (bytes.size() != 8956) return DriverCheck::WrongSize;
    static constexpr uint8_t kSignature[8] = {'V', 'L', 'M', 'B', 'G', 'I', 0x1A, 0x00};
    if (!std::equal(kSignature, kSignature + 8, bytes.begin())) return DriverCheck::NotADriver;
    if (Little(bytes, 8, 2) != 1 || Little(bytes, 10, 2) != 8956) return DriverCheck::WrongVersion;
    // "SVGA256" then NULs, or up to the first NUL; the field is 8 bytes.
    static constexpr uint8_t kName[7] = {'S', 'V', 'G', 'A', '2', '5', '6'};
    const bool named = std::equal(kName, kName + 7, bytes.begin() + 12) && bytes[19] == 0;
    if (!named || Little(bytes, 20, 2) != 6) return DriverCheck::OtherDriver;
    if (BitwiseCrc32(bytes.first(8952)) != Little(bytes, 8952, 4)) return DriverCheck::BadChecksum;
    return DriverCheck::Ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t how = data[0];
    std::vector<uint8_t> file;
    if (how % 2 == 0) {
        file.assign(data + 1, data + size);
    } else {
        const bgi::DriverImage& carried = bgi::Svga256Driver();
        file.assign(carried.begin(), carried.end());
        for (size_t at = 1; at + 3 <= size; at += 3)
            file[(size_t{data[at]} << 8 | data[at + 1]) % file.size()] = data[at + 2];
        if (how & 2) PutCrc(file);
    }
    const DriverCheck check = bgi::CheckDriverImage(file);
    Check(check == Expected(file));
    Check(bgi::Crc32(file) == BitwiseCrc32(file));
    if (check == DriverCheck::Ok) {
        // What a program that takes the file finds in it: this driver, with its layout.
        Check(std::equal(file.begin(), file.begin() + 12, bgi::Svga256Driver().begin()));
        Check(std::equal(file.begin() + 12, file.begin() + 22, bgi::Svga256Driver().begin() + 12));
    }
    return 0;
}
