// A 256-colour PCX picture straight onto the screen, row by row, without a picture buffer: the
// 128-byte header, run-length encoded rows of one byte a pixel, the 0Ch marker and the 768-byte
// palette at the end of the file.
#include "viewer/content/pcx_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/bgi/graphics.h"
#include "platform/dos/dos.h"
#include "viewer/content/decoders.h"
#include "viewer/content/picture_frame.h"
#include "viewer/shell/viewer_state.h"

using platform::CheckIo;
using platform::IoError;

namespace {

constexpr uint8_t kShown = 0, kCannotOpen = 1, kNotTaken = 2;

constexpr size_t kNameLimit = 79;
constexpr uint32_t kHeaderBytes = 128;
constexpr uint16_t kPaletteBytes = 768;
// The marker byte and the palette behind it, at the end of the file.
constexpr uint32_t kTrailerBytes = 1 + kPaletteBytes;
// A header, a marker and a palette: anything shorter cannot be a picture.
constexpr uint32_t kSmallestFile = kHeaderBytes + kTrailerBytes;
constexpr uint8_t kPaletteMarker = 0x0C;
constexpr uint8_t kRunFlags = 0xC0;
constexpr uint8_t kRunCount = 0x3F;
// The widest screen of the driver's modes.
constexpr size_t kWidestScreen = 1024;

// The fields of the header that the decoder looks at.
struct PcxHeader {
    uint8_t manufacturer = 0, version = 0, bitsPerPixel = 0, planes = 0;
    uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    uint16_t bytesPerLine = 0;
};

uint16_t Word(const uint8_t* bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

PcxHeader ParseHeader(const std::array<uint8_t, kHeaderBytes>& bytes) {
    PcxHeader header;
    header.manufacturer = bytes[0];
    header.version = bytes[1];
    // Byte 2, the encoding, is not looked at: rows are always run-length encoded.
    header.bitsPerPixel = bytes[3];
    header.xMin = Word(bytes.data(), 4);
    header.yMin = Word(bytes.data(), 6);
    header.xMax = Word(bytes.data(), 8);
    header.yMax = Word(bytes.data(), 10);
    header.planes = bytes[65];
    header.bytesPerLine = Word(bytes.data(), 66);
    return header;
}

// Any one of the four is enough.
bool TakesHeader(const PcxHeader& header) {
    return header.manufacturer == 10 || header.version == 5 || header.bitsPerPixel == 8 ||
           header.planes == 1;
}

// The bounds are inclusive; a size of 65,536 counts as 65,535, larger than every screen all the
// same.
uint16_t PictureSize(uint16_t last) {
    return static_cast<uint16_t>(std::min<uint32_t>(uint32_t{last} + 1, 0xFFFF));
}

int16_t PcxDetect() {
    return Viewer().pcxDecoder.chosenMode;
}

// The rows Ymin..Ymax, each BytesPerLine decoded bytes wide, pixel (x, y) at screen position
// (offsetX + Xmin + x, offsetY + y). Rows end at Ymax, at an Esc held down, below the screen
// (nothing more can show), or where the data ends; what was drawn stays.
void DecodeRows(const PcxHeader& header, PictureOffsets offsets, PictureReader& reader) {
    const int32_t left = int32_t{offsets.x} + header.xMin;
    const int32_t screenWidth = std::min<int32_t>(bgi::MaxWidth(), kWidestScreen);
    const uint32_t screenHeight = bgi::MaxHeight();
    // Columns of a row from 0 on that land on the screen; the rest is decoded and not kept.
    const uint32_t visible = left < screenWidth ? static_cast<uint32_t>(screenWidth - left) : 0;
    std::array<uint8_t, kWidestScreen> row{};

    for (uint32_t y = header.yMin; y <= header.yMax; ++y) {
        if (EscHeld()) return;
        const uint32_t screenY = uint32_t{offsets.y} + y;
        if (screenY >= screenHeight) return;
        bool dataLeft = true;
        uint32_t x = 0;
        while (x < header.bytesPerLine) {
            uint8_t colour = 0;
            if (!reader.NextPictureByte(colour)) {
                dataLeft = false;
                break;
            }
            uint32_t count = 1;
            if ((colour & kRunFlags) == kRunFlags) {
                // A run, drawn in full even past the row's end; a count of 0 draws nothing.
                count = colour & kRunCount;
                if (!reader.NextPictureByte(colour)) {
                    dataLeft = false;
                    break;
                }
            }
            if (x < visible) std::memset(&row[x], colour, std::min(count, visible - x));
            x += count;
        }
        bgi::PutPixelRow(left, static_cast<int32_t>(screenY),
                         std::span<const uint8_t>(row.data(), std::min(x, visible)));
        if (!dataLeft) return;
    }
}

// Reads exactly `count` bytes: false when the file ends first.
bool ReadExactly(dos::File& file, void* bytes, uint32_t count) {
    uint32_t moved = 0;
    CheckIo(file.Read(bytes, count, moved));
    return moved == count;
}

uint8_t ShowPicture(PcxDecoderState& state, std::string_view name, std::string_view driverDirectory,
                    PictureMode requested) {
    name = name.substr(0, kNameLimit);
    dos::File file;
    if (name.empty() || dos::Open(name, dos::OpenMode::Read, file) != IoError::None)
        return kCannotOpen;

    // A file cut short (a damaged download) is not taken: the browser goes on.
    std::array<uint8_t, kHeaderBytes> headerBytes{};
    if (!ReadExactly(file, headerBytes.data(), kHeaderBytes)) return kNotTaken;
    const PcxHeader header = ParseHeader(headerBytes);
    if (!TakesHeader(header)) return kNotTaken;
    uint32_t fileSize = 0;
    CheckIo(file.Size(fileSize));
    if (fileSize < kSmallestFile) return kNotTaken;

    const uint16_t width = PictureSize(header.xMax), height = PictureSize(header.yMax);
    const PictureScreen screen = ChoosePictureMode(width, height, requested);
    const PictureOffsets offsets = CentrePicture(screen, width, height);
    if (!StartPictureGraphics(driverDirectory, screen.mode, state.chosenMode, PcxDetect))
        return kShown;

    uint8_t marker = 0;
    CheckIo(file.Seek(fileSize - kTrailerBytes));
    if (!ReadExactly(file, &marker, 1) || marker != kPaletteMarker) return kNotTaken;
    if (!LoadDacPalette(file, kPaletteBytes)) return kNotTaken;

    // The data between the header and the palette, and the marker byte with it.
    CheckIo(file.Seek(kHeaderBytes));
    PictureReader reader;
    if (reader.Start(file, fileSize - kHeaderBytes - kPaletteBytes))
        DecodeRows(header, offsets, reader);
    EndPictureDrawing(reader, file);
    return kShown;
}

}  // namespace

uint8_t DecodePcx(std::string_view name, std::string_view driverDirectory, PictureMode mode) {
    PcxDecoderState& state = Viewer().pcxDecoder;
    state = PcxDecoderState{};
    state.status = ShowPicture(state, name, driverDirectory, mode);
    return state.status;
}
