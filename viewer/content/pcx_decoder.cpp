// A 256-colour PCX picture straight onto the screen, row by row, without a picture buffer: the
// 128-byte header, run-length encoded rows of one byte a pixel, the 0Ch marker and the 768-byte
// palette at the end of the file.
#include "viewer/content/pcx_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// ---- rows
//
// A byte with its two top bits set starts a run: its low six bits count the pixels (0 to 63) of
// the colour in the byte after it. Any other byte is one pixel, a literal. On a dithered photo
// nearly every byte is a token of its own, so no token may cost a test of its kind or a call: the
// data is taken in windows of 64 bytes that start at a token, the run bytes of a window are found
// at once as a bit mask, and the decoder goes from run to run, copying the literals between them
// in bulk and filling each run with a short fill.

// Stores into the row are whole blocks of this many bytes.
constexpr uint32_t kStoreBytes = 16;
// A row's pixels from column 0 as far as the screen shows them, with room behind for what goes
// past the last column kept: a run of 63 filled from it, and the end of the 64 literals that may
// follow it, which the row-end test reckons before it stops them.
constexpr size_t kStoreRoom = 128;
using RowPixels = std::array<uint8_t, kWidestScreen + kStoreRoom>;

constexpr uint32_t kWindowBytes = 64;
// What a window's tokens read: a literal copy's whole block from its last byte.
constexpr uint32_t kWindowReach = kWindowBytes + kStoreBytes;

// Bit i: byte i of the window has its two top bits set.
inline uint64_t MarkedBytes(const uint8_t* window) {
    uint64_t marked = 0;
#if defined(__SSE2__)
    for (uint32_t i = 0; i < kWindowBytes / 16; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * i));
        // Bit 7 of b AND (b + b) is bit 7 AND bit 6 of b.
        const uint32_t tops = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(bytes, _mm_add_epi8(bytes, bytes))));
        marked |= uint64_t{tops} << (16 * i);
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
        for (uint32_t i = 0; i < kWindowBytes / 8; ++i) {
            uint64_t word = 0;
            std::memcpy(&word, window + 8 * i, 8);
            // Bit 8k: byte k has both top bits; the product gathers the eight into the top byte.
            const uint64_t tops = (word & (word << 1) & 0x8080808080808080) >> 7;
            marked |= ((tops * 0x0102040810204080) >> 56) << (8 * i);
        }
    } else {
        for (uint32_t i = 0; i < kWindowBytes; ++i)
            marked |= uint64_t{(window[i] & kRunFlags) == kRunFlags} << i;
    }
#endif
    return marked;
}

// Of the marked bytes of a window whose byte 0 starts a token, those that start a run: in every
// string of marked bytes the first, the third and so on; the others are colours of the run before
// them. Adding a string's first bit carries through the whole string, so the bits the sum clears
// are the strings that begin at an even byte.
inline uint64_t RunStarts(uint64_t marked) {
    constexpr uint64_t kEven = 0x5555555555555555;
    const uint64_t firsts = marked & ~(marked << 1);
    const uint64_t fromEven = marked & ~(marked + (firsts & kEven));
    const uint64_t fromOdd = marked & ~fromEven;
    return (fromEven & kEven) | (fromOdd & ~kEven);
}

// `count` bytes from `from` to `to` in whole blocks: at least one, also for a count of 0.
inline void CopyLiterals(uint8_t* to, const uint8_t* from, size_t count) {
    std::memcpy(to, from, kStoreBytes);
    for (size_t done = kStoreBytes; done < count; done += kStoreBytes)
        std::memcpy(to + done, from + done, kStoreBytes);
}

// Two blocks at least: runs of photos reach past one often enough for a wrong guess to cost more
// than the second store.
inline void FillRun(uint8_t* to, uint8_t colour, uint32_t count) {
    std::memset(to, colour, 2 * kStoreBytes);
    for (uint32_t done = 2 * kStoreBytes; done < count; done += kStoreBytes)
        std::memset(to + done, colour, kStoreBytes);
}

// The tokens of one window into the row at `out`, which moves on, until the columns kept end at
// `end`. Answers the bytes taken: the window's 64 (63 when its last byte starts a run, whose
// colour lies behind it: that run is the next window's), fewer when the row ends inside it. A run
// that starts before `end` goes in whole, however far it reaches; literals stop at `end`.
inline uint32_t PutWindow(const uint8_t* window, uint8_t* end, uint8_t*& out) {
    uint64_t runs = RunStarts(MarkedBytes(window));
    const uint8_t* const last = window + kWindowBytes - (runs >> 63);
    runs &= ~(uint64_t{1} << 63);
    const uint8_t* in = window;
    uint8_t* to = out;
    // The literals from `in` up to `upTo`; true when the row ends among them, or has ended before:
    // then only those up to its end are taken. One test a token, for the run after them as well.
    auto rowEndsIn = [&](const uint8_t* upTo) {
        const ptrdiff_t literals = upTo - in;
        uint8_t* const after = to + literals;
        if (after >= end) {
            if (to < end) {
                CopyLiterals(to, in, static_cast<size_t>(end - to));
                in += end - to;
                to = end;
            }
            return true;
        }
        CopyLiterals(to, in, static_cast<size_t>(literals));
        in = upTo;
        to = after;
        return false;
    };
    for (; runs != 0; runs &= runs - 1) {
        const uint8_t* run = window + std::countr_zero(runs);
        if (rowEndsIn(run)) break;
        const uint32_t count = run[0] & kRunCount;
        FillRun(to, run[1], count);
        to += count;
        in = run + 2;
    }
    if (runs == 0) rowEndsIn(last);
    out = to;
    return static_cast<uint32_t>(in - window);
}

// The tokens of one window past the columns kept, only counted: x moves on as far as the row's
// `end`, as PutWindow's `out` does. Answers the bytes taken likewise.
inline uint32_t SkipWindow(const uint8_t* window, uint32_t end, uint32_t& x) {
    uint64_t runs = RunStarts(MarkedBytes(window));
    const uint32_t last = kWindowBytes - static_cast<uint32_t>(runs >> 63);
    runs &= ~(uint64_t{1} << 63);
    uint32_t in = 0;
    auto rowEndsIn = [&](uint32_t upTo) {
        const uint32_t after = x + (upTo - in);
        if (after >= end) {
            if (x < end) {
                in += end - x;
                x = end;
            }
            return true;
        }
        in = upTo;
        x = after;
        return false;
    };
    for (; runs != 0; runs &= runs - 1) {
        const uint32_t run = static_cast<uint32_t>(std::countr_zero(runs));
        if (rowEndsIn(run)) break;
        x += window[run] & kRunCount;
        in = run + 2;
    }
    if (runs == 0) rowEndsIn(last);
    return in;
}

// One token through the reader byte by byte, across the end of a block or at the end of the data;
// its pixels go into the row when it starts before `kept`. False when the data ends first.
bool PutTokenByBytes(PictureReader& reader, uint32_t kept, RowPixels& row, uint32_t& x) {
    uint8_t colour = 0;
    if (!reader.NextPictureByte(colour)) return false;
    uint32_t count = 1;
    if ((colour & kRunFlags) == kRunFlags) {
        count = colour & kRunCount;
        if (!reader.NextPictureByte(colour)) return false;
    }
    if (x < kept) FillRun(&row[x], colour, count);
    x += count;
    return true;
}

struct RowEnd {
    uint32_t columns;  // decoded, runs past the row's end included
    bool dataLeft;
};

// One row of `bytesPerLine` decoded bytes, the columns before `visible` into `row`. A run that
// reaches past the row's end is decoded whole; the columns past `visible` are decoded and not
// kept.
// clang-format off
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Made twice, and the one for the processor taken when the program loads: with AVX2 and BMI a
// token costs a sixth fewer instructions (one-op broadcasts, bit scans and clears).
[[gnu::target_clones("arch=x86-64-v3", "default")]]
#endif
RowEnd DecodeRow(PictureReader& reader, uint32_t bytesPerLine, uint32_t visible, RowPixels& row) {
    // clang-format on
    const uint32_t kept = std::min<uint32_t>({bytesPerLine, visible, kWidestScreen});
    uint8_t* const keptEnd = row.data() + kept;
    uint32_t x = 0;
    while (x < bytesPerLine) {
        // Whole windows straight from the reader's block, as long as it holds their reach.
        const std::span<const uint8_t> bytes = reader.Buffered();
        size_t at = 0;
        if (x < kept) {
            uint8_t* out = row.data() + x;
            while (out < keptEnd && bytes.size() - at >= kWindowReach)
                at += PutWindow(bytes.data() + at, keptEnd, out);
            x = static_cast<uint32_t>(out - row.data());
        }
        if (x >= kept) {
            while (x < bytesPerLine && bytes.size() - at >= kWindowReach)
                at += SkipWindow(bytes.data() + at, bytesPerLine, x);
        }
        reader.Skip(static_cast<uint32_t>(at));
        if (x >= bytesPerLine) break;
        if (!PutTokenByBytes(reader, kept, row, x)) return {x, false};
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
        const RowEnd end = DecodeRow(reader, header.bytesPerLine, visible, row);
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
