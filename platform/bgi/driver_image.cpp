/*
 * Builds the driver file's bytes from the mode table and checks bytes read back against the same
 * constants. Builder and checker share the offsets and the CRC, so a change of layout has to be
 * made on both sides. The checksum comes last in both, since it covers everything before it.
 */
#include "platform/bgi/driver_image.h"

#include <algorithm>

namespace bgi {

namespace {

constexpr std::array<uint8_t, 8> kSignature = {'V', 'L', 'M', 'B', 'G', 'I', 0x1A, 0x00};
constexpr uint16_t kLayoutVersion = 1;
constexpr size_t kNameOffset = 12, kNameBytes = 8;
constexpr size_t kModeCountOffset = 20, kModesOffset = 22, kModeRecordBytes = 32;
constexpr size_t kModeNameBytes = 26;
constexpr size_t kChecksumOffset = kDriverFileBytes - 4;

// Low byte first: the file size 8956 (22FCh) is stored as FCh, 22h.
constexpr void Put16(DriverImage& image, size_t at, uint16_t value) {
    image[at] = static_cast<uint8_t>(value);
    image[at + 1] = static_cast<uint8_t>(value >> 8);
}

constexpr uint16_t Get16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

constexpr void PutText(DriverImage& image, size_t at, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) image[at + i] = static_cast<uint8_t>(text[i]);
}

DriverImage MakeImage() {
    // The zero fill supplies the NULs after short names and the padding behind the mode records.
    DriverImage image{};
    std::copy(kSignature.begin(), kSignature.end(), image.begin());
    Put16(image, 8, kLayoutVersion);
    Put16(image, 10, static_cast<uint16_t>(kDriverFileBytes));
    PutText(image, kNameOffset, kDriverName);
    Put16(image, kModeCountOffset, kModeCount);
    for (size_t m = 0; m < kModes.size(); ++m) {
        // Mode 5 starts at 22 + 5 * 32 = 182, so its record ends just before 214.
        const size_t at = kModesOffset + m * kModeRecordBytes;
        Put16(image, at, kModes[m].width);
        Put16(image, at + 2, kModes[m].height);
        Put16(image, at + 4, 256);
        // The cut keeps a long name from running into the next record.
        PutText(image, at + 6, kModes[m].name.substr(0, kModeNameBytes));
    }
    const uint32_t crc = Crc32(std::span(image).first(kChecksumOffset));
    for (int i = 0; i < 4; ++i) image[kChecksumOffset + i] = static_cast<uint8_t>(crc >> (8 * i));
    return image;
}

}  // namespace

namespace {
// The CRC of every byte value, so that a byte costs one look-up instead of eight shifts: the
// driver file is checked at every graphics start.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t value = 0; value < 256; ++value) {
        uint32_t crc = value;
        // The subtraction gives a mask of all ones when the low bit is set and zero otherwise, so
        // the polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        table[value] = crc;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();
}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : bytes) crc = (crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFF];
    return ~crc;
}

const DriverImage& Svga256Driver() {
    static const DriverImage image = MakeImage();
    return image;
}

DriverCheck CheckDriverImage(std::span<const uint8_t> bytes) {
    // The size goes first because every fixed offset read below relies on it.
    if (bytes.size() != kDriverFileBytes) return DriverCheck::WrongSize;
    if (!std::equal(kSignature.begin(), kSignature.end(), bytes.begin()))
        return DriverCheck::NotADriver;
    if (Get16(bytes, 8) != kLayoutVersion || Get16(bytes, 10) != kDriverFileBytes)
        return DriverCheck::WrongVersion;
    const std::span<const uint8_t> name = bytes.subspan(kNameOffset, kNameBytes);
    // The name ends at its first NUL, or after all 8 bytes when there is none.
    const auto end = std::find(name.begin(), name.end(), uint8_t{0});
    if (std::string_view(reinterpret_cast<const char*>(name.data()), end - name.begin()) !=
            kDriverName ||
        Get16(bytes, kModeCountOffset) != kModeCount)
        return DriverCheck::OtherDriver;
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) stored |= uint32_t{bytes[kChecksumOffset + i]} << (8 * i);
    if (Crc32(bytes.first(kChecksumOffset)) != stored) return DriverCheck::BadChecksum;
    return DriverCheck::Ok;
}

}  // namespace bgi
