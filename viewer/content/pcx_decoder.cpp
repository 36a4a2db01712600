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

// A row's pixels from column 0 as far as the screen can show them, with room behind for a whole
// run written at once.
constexpr size_t kRunRoom = 64;
using RowPixels = std::array<uint8_t, kWidestScreen + kRunRoom>;

// Sets the pixels from column x on to `colour`: the run's count of them (at most 63) and the
// columns behind up to x + 63, which a later token or the row's end overwrites or drops. The
// columns past the row buffer go to its spare room.
inline void PutRun(RowPixels& row, uint32_t x, uint8_t colour) {
    std::memset(&row[std::min<size_t>(x, kWidestScreen)], colour, kRunRoom);
}

struct RowEnd {
    uint32_t columns;  // decoded, runs past the row's end included
    bool dataLeft;
};

// One token, a pixel byte or a run's two bytes, at `token`: drawn at x. Answers whether it is a
// run. The kind chooses by masks: a mix of pixels and runs makes a branch that cannot be
// predicted.
inline uint32_t PutToken(RowPixels& row, uint32_t& x, const uint8_t* token) {
    const uint32_t byte = token[0], next = token[1];
    const uint32_t run = byte >= kRunFlags;
    const uint32_t runMask = 0u - run;
    PutRun(row, x, static_cast<uint8_t>((next & runMask) | (byte & ~runMask)));
    x += ((byte & kRunCount) & runMask) | (1u & ~runMask);
    return run;
}

// One row of `bytesPerLine` decoded bytes into `row`. A byte with its two top bits set is a run:
// its low six bits count the pixels (0 to 63) of the colour in the byte after it; any other byte
// is one pixel. A run that reaches past the row's end is drawn whole.
RowEnd DecodeRow(PictureReader& reader, uint32_t bytesPerLine, RowPixels& row) {
    uint32_t x = 0;
    while (x < bytesPerLine) {
        // Whole tokens straight from the reader's block, up to the last whole one.
        const std::span<const uint8_t> bytes = reader.Buffered();
        const uint8_t* data = bytes.data();
        const size_t wholeBefore = bytes.empty() ? 0 : bytes.size() - 1;
        size_t at = 0;
        while (x < bytesPerLine && at < wholeBefore) at += 1 + PutToken(row, x, data + at);
        reader.Skip(static_cast<uint32_t>(at));
        if (x >= bytesPerLine) break;
        // Across the end of the block, or at the end of the data: byte by byte.
        uint8_t colour = 0;
        if (!reader.NextPictureByte(colour)) return {x, false};
        uint32_t count = 1;
        if ((colour & kRunFlags) == kRunFlags) {
            count = colour & kRunCount;
            if (!reader.NextPictureByte(colour)) return {x, false};
        }
        PutRun(row, x, colour);
        x += count;
    }
    return {x, true};
}

// The rows Ymin..Ymax, pixel (x, y) at screen position (offsetX + Xmin + x, offsetY + y). Rows
// end at Ymax, at an Esc held down, below the screen (nothing more can show), or where the data
// ends; what was drawn stays.
void DecodeRows(const PcxHeader& header, PictureOffsets offsets, PictureReader& reader) {
    const int32_t left = int32_t{offsets.x} + header.xMin;
    const int32_t screenWidth = std::min<int32_t>(bgi::MaxWidth(), kWidestScreen);
    const uint32_t screenHeight = bgi::MaxHeight();
    // Columns of a row from 0 on that land on the screen; the rest is decoded and not kept.
    const uint32_t visible = left < screenWidth ? static_cast<uint32_t>(screenWidth - left) : 0;
    RowPixels row{};

    for (uint32_t y = header.yMin; y <= header.yMax; ++y) {
        if (EscHeld()) return;
        const uint32_t screenY = uint32_t{offsets.y} + y;
        if (screenY >= screenHeight) return;
        const RowEnd end = DecodeRow(reader, header.bytesPerLine, row);
        bgi::PutPixelRow(left, static_cast<int32_t>(screenY),
                         std::span<const uint8_t>(row.data(), std::min(end.columns, visible)));
        if (!end.dataLeft) return;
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
