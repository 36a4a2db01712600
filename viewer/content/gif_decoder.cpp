// The GIF decoder: the first image of a plain GIF file (no extension block before the image, not
// interlaced), decoded from its LZW codes onto the screen without a picture buffer: each row of
// the pen goes to the screen as soon as its pixels are decoded, and the Esc test follows every
// code.
//
// Each picture starts from a fresh decoding state; only the status of the last call and the
// mode chosen for the detect routine are kept between pictures.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "viewer/content/decoders.h"
#include "viewer/shell/viewer_state.h"

namespace {

enum GifStatus : uint8_t {
    kNoErrors = 0,
    kCannotOpen = 1,
    kReadError = 2,
    kInterlaced = 4,
    kWrongData = 5,
};

constexpr uint32_t kScreenHeaderBytes = 13;
constexpr uint32_t kImageDescriptorBytes = 10;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTableFlag = 0x80;
constexpr uint8_t kInterlaceFlag = 0x40;
constexpr uint16_t kTableEntries = 4096;
constexpr uint16_t kLongestCode = 12;  // bits
// A minimum code size above this gives a clear code past the tables.
constexpr uint8_t kLargestMinimumCodeSize = 11;

uint16_t Word(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// The size field of a colour table, 0 counting as 7: the table holds 2^(N+1) colours.
uint8_t TableSizeField(uint8_t packed) {
    const uint8_t field = packed & 0x07;
    return field == 0 ? 7 : field;
}
uint16_t TableBytes(uint8_t sizeField) {
    return static_cast<uint16_t>(3u << (sizeField + 1));
}
uint8_t ColourMask(uint8_t sizeField) {
    return static_cast<uint8_t>((2u << sizeField) - 1);
}

bool ReadExactly(dos::File& file, uint8_t* bytes, uint32_t count) {
    uint32_t moved = 0;
    return file.Read(bytes, count, moved) == platform::IoError::None && moved == count;
}

int16_t DetectGifMode() {
    return Viewer().gifDecoder.chosenMode;
}

// The image data's sub-blocks as one stream of codes, least significant bit first. It ends at
// the block terminator (a sub-block of length 0) or where the file does, and never reads past
// either into what follows the image.
class CodeStream {
  public:
    // `firstBlockBytes`: the length byte of the first sub-block, already read.
    CodeStream(PictureReader& reader, uint8_t firstBlockBytes)
        : reader_(reader), blockLeft_(firstBlockBytes) {}

    // The next code of `size` bits; false once the data has ended (a code cut short included).
    bool Next(uint16_t size, uint16_t& code) {
        while (held_ < size) {
            uint8_t byte = 0;
            if (!NextDataByte(byte)) return false;
            bits_ |= static_cast<uint32_t>(byte) << held_;
            held_ += 8;
        }
        code = static_cast<uint16_t>(bits_ & ((1u << size) - 1));
        bits_ >>= size;
        held_ -= size;
        return true;
    }

  private:
    bool NextDataByte(uint8_t& byte) {
        if (blockLeft_ == 0) {
            uint8_t length = 0;
            if (ended_ || !reader_.NextPictureByte(length) || length == 0)
                return ended_ = true, false;
            blockLeft_ = length;
        }
        if (!reader_.NextPictureByte(byte)) return ended_ = true, false;
        --blockLeft_;
        return true;
    }

    PictureReader& reader_;
    uint32_t bits_ = 0;  // bits fetched and not yet used, the next one lowest
    uint16_t held_ = 0;
    uint16_t blockLeft_;  // data bytes of the current sub-block not yet fetched
    bool ended_ = false;
};

// Where the next pixel goes: rows of the image's width from its left and top, inside the centred
// screen area. Rows go on below the image's last one; the pen stops once it is below the screen.
class Pen {
  public:
    Pen(PictureOffsets offsets, uint16_t screenHeight, uint16_t left, uint16_t top, uint16_t width)
        : originX_(offsets.x),
          left_(left),
          right_(static_cast<uint32_t>(left) + width),
          x_(left),
          screenY_(static_cast<uint32_t>(offsets.y) + top),
          screenHeight_(screenHeight) {}

    // An image without a column, or one starting below the screen, has nothing to draw.
    bool CanDraw() const { return right_ > left_ && screenY_ < screenHeight_; }
    // Pixels to the end of the pen's row.
    uint32_t RowRoom() const { return right_ - x_; }

    // Draws `count` pixels in order, wrapping at the image's width. False once the pen is below
    // the screen: nothing drawn after that could be seen.
    bool Draw(const uint8_t* pixels, uint32_t count) {
        while (count > 0) {
            const uint32_t run = std::min(count, right_ - x_);
            bgi::PutPixelRow(static_cast<int32_t>(originX_ + x_), static_cast<int32_t>(screenY_),
                             {pixels, run});
            pixels += run;
            count -= run;
            x_ += run;
            if (x_ == right_) {
                x_ = left_;
                if (++screenY_ >= screenHeight_) return false;
            }
        }
        return true;
    }

  private:
    uint32_t originX_, left_, right_, x_;
    uint32_t screenY_;  // offsetY + penY, wide enough never to wrap
    uint32_t screenHeight_;
};

// The pixels decoded last, in the order decoded. A string of the table is a copy of pixels
// decoded a little earlier, and copying it from here is cheaper than walking the table.
class History {
  public:
    static constexpr uint32_t kLongestString = kTableEntries;

    // Room for the longest string at the end, once the oldest pixels go.
    bool Full() const { return end_ > kBytes - kLongestString; }
    void DropOldest() {
        std::memmove(bytes_.data(), bytes_.data() + end_ - kKept, kKept);
        base_ += end_ - kKept;
        end_ = kKept;
    }
    // Where the next string goes.
    uint8_t* End() { return bytes_.data() + end_; }
    void Commit(uint32_t count) { end_ += count; }
    // Positions count every pixel decoded.
    uint32_t Position() const { return base_ + end_; }
    bool Holds(uint32_t position) const { return position >= base_; }
    const uint8_t* At(uint32_t position) const { return bytes_.data() + (position - base_); }

    // `count` pixels from `from`, earlier in the history, to `out`, its end.
    static void Copy(uint8_t* out, const uint8_t* from, uint32_t count) {
        // A short one in a single move of 16 bytes, read before written: the source may run into
        // the end, but only its first `count` bytes are meant.
        if (count <= kSlack)
            std::memmove(out, from, kSlack);
        else
            std::memcpy(out, from, count);
    }

  private:
    static constexpr uint32_t kKept = 32768;
    static constexpr uint32_t kBytes = 2 * kKept + kLongestString;
    static constexpr uint32_t kSlack = 16;  // for a short string's copy in one move
    std::array<uint8_t, kBytes + kSlack> bytes_{};
    uint32_t base_ = 0;  // the position of bytes_[0]
    uint32_t end_ = 0;
};

// The LZW state of one picture, fresh for each: as if a clear code had just been read.
//
// Each table entry also notes where its string was decoded, when that string is known to be
// the one the table holds (entries built on what a code after a clear drew, or on a code not in
// the table, may hold another): such a string is copied from the history while it is kept.
struct LzwDecoder {
    uint16_t clearCode = 0, endCode = 0, firstFreeCode = 0;
    uint16_t initialCodeSize = 0, codeSize = 0, codeLimit = 0, nextCode = 0;
    uint16_t oldCode = 0;
    uint8_t firstPixel = 0;  // of the last string
    uint8_t colourMask = 0;
    bool afterClear = true;
    std::array<uint16_t, kTableEntries> prefixTable{};
    std::array<uint8_t, kTableEntries> suffixTable{};
    // The string being drawn, built from its end backwards. 4,096 entries hold the longest string
    // a full table has; a longer walk only comes from a loop in corrupt data.
    std::array<uint8_t, kTableEntries> pixelStack{};

    std::array<uint32_t, kTableEntries> stringStart{};   // its position in the history
    std::array<uint16_t, kTableEntries> stringLength{};  // 0: walk the table
    std::array<uint8_t, kTableEntries> stringFirst{};    // its first pixel
    uint32_t oldStart = 0;                               // the last string's position and length
    uint16_t oldLength = 0;
    bool oldKnown = false;  // the last string is what the table makes of oldCode
    History history;
    // The pixels at the end of the history that the pen has not drawn yet: the pen draws a row
    // once it is complete, and what there is when decoding stops.
    uint32_t undrawn = 0;

    LzwDecoder(uint8_t minimumCodeSize, uint8_t mask)
        : clearCode(static_cast<uint16_t>(1u << minimumCodeSize)),
          endCode(static_cast<uint16_t>(clearCode + 1)),
          firstFreeCode(static_cast<uint16_t>(clearCode + 2)),
          initialCodeSize(static_cast<uint16_t>(minimumCodeSize + 1)),
          colourMask(mask) {
        Clear();
    }

    void Clear() {
        codeSize = initialCodeSize;
        codeLimit = static_cast<uint16_t>(1u << codeSize);
        nextCode = firstFreeCode;
        afterClear = true;
    }

    void Decode(CodeStream& codes, Pen& pen) {
        DecodeCodes(codes, pen);
        DrawUndrawn(pen);
    }

    void DecodeCodes(CodeStream& codes, Pen& pen) {
        uint16_t code = 0;
        for (;;) {
            if (!codes.Next(codeSize, code) || code == endCode) return;
            if (code == clearCode || afterClear) {
                // Clear codes in a row count as one.
                while (code == clearCode) {
                    Clear();
                    if (!codes.Next(codeSize, code)) return;
                }
                if (code == endCode) return;
                if (!DrawFirstCode(code, pen)) return;
            } else if (!DrawString(code, pen)) {
                return;
            }
            if (EscHeld()) return;
        }
    }

    // The first code after a clear stands for one pixel, whatever its value.
    bool DrawFirstCode(uint16_t code, Pen& pen) {
        if (!MakeRoom(pen)) return false;
        uint8_t* out = history.End();
        oldCode = code;
        firstPixel = out[0] = static_cast<uint8_t>(code & colourMask);
        afterClear = false;
        return Drawn(1, code <= colourMask, pen);
    }

    // A string code: its pixels drawn, the table grown by one. False when the image ends here.
    bool DrawString(uint16_t code, Pen& pen) {
        if (!MakeRoom(pen)) return false;
        uint8_t* out = history.End();
        uint32_t count = 0;
        bool known = false;
        if (code >= nextCode) {
            // Not in the table yet: the last string and its own first pixel.
            known = code == nextCode && code > colourMask && oldKnown &&
                    oldLength < History::kLongestString;
            if (known && history.Holds(oldStart)) {
                History::Copy(out, history.At(oldStart), oldLength);
                out[oldLength] = firstPixel;
                count = oldLength + 1u;
            }
        } else if (code <= colourMask) {
            out[0] = static_cast<uint8_t>(code);
            count = 1;
            known = true;
        } else {
            known = stringLength[code] != 0;
            if (known && history.Holds(stringStart[code])) {
                count = stringLength[code];
                History::Copy(out, history.At(stringStart[code]), count);
            }
        }
        uint8_t first = 0;
        if (count == 0) {
            if (!(count = WalkTable(code, out))) return false;
            first = out[0];
        } else {
            first = code >= nextCode     ? firstPixel
                    : code <= colourMask ? static_cast<uint8_t>(code)
                                         : stringFirst[code];
        }
        if (nextCode < kTableEntries) {
            prefixTable[nextCode] = oldCode;
            suffixTable[nextCode] = first;
            const bool fits = oldKnown && oldLength < History::kLongestString;
            stringStart[nextCode] = oldStart;
            stringFirst[nextCode] = firstPixel;
            stringLength[nextCode] = fits ? static_cast<uint16_t>(oldLength + 1) : 0;
            ++nextCode;
            if (nextCode >= codeLimit && codeSize < kLongestCode) {
                ++codeSize;
                codeLimit = static_cast<uint16_t>(codeLimit * 2);
            }
        }
        oldCode = code;
        firstPixel = first;
        return Drawn(count, known, pen);
    }

    // The string of `code` as the table makes it, into `out`: its length, or 0 when the walk
    // outgrows the stack (a loop in corrupt data).
    uint32_t WalkTable(uint16_t code, uint8_t* out) {
        uint8_t* const end = pixelStack.data() + pixelStack.size();
        uint8_t* const bottom = pixelStack.data();
        const uint16_t mask = colourMask;
        uint8_t* top = end;
        uint16_t c = code;
        if (c >= nextCode) {
            *--top = firstPixel;
            c = oldCode;
        }
        while (c > mask) {
            if (top == bottom) return 0;
            *--top = suffixTable[c];
            c = prefixTable[c];
        }
        if (top == bottom) return 0;
        *--top = static_cast<uint8_t>(c & mask);
        const auto count = static_cast<uint32_t>(end - top);
        std::memcpy(out, top, count);
        return count;
    }

    // The string just put at the end of the history is the last one now, and drawn once its row
    // is complete. False once the pen is below the screen.
    bool Drawn(uint32_t count, bool known, Pen& pen) {
        oldStart = history.Position();
        oldLength = static_cast<uint16_t>(count);
        oldKnown = known;
        history.Commit(count);
        undrawn += count;
        return undrawn < pen.RowRoom() || DrawUndrawn(pen);
    }

    bool DrawUndrawn(Pen& pen) {
        const uint8_t* pixels = history.At(history.Position() - undrawn);
        const uint32_t count = undrawn;
        undrawn = 0;
        return pen.Draw(pixels, count);
    }

    // Room for the next string; the pixels not drawn yet are drawn before the history drops
    // its oldest. False once the pen is below the screen.
    bool MakeRoom(Pen& pen) {
        if (!history.Full()) return true;
        if (!DrawUndrawn(pen)) return false;
        history.DropOldest();
        return true;
    }
};

// One call of DecodeGif: the picture's file and what its blocks said.
class GifPicture {
  public:
    uint8_t Show(std::string_view name, std::string_view driverDirectory, PictureMode requested) {
        if (name.empty() || dos::Open(name, dos::OpenMode::Read, file_) != platform::IoError::None)
            return kCannotOpen;
        uint8_t header[kScreenHeaderBytes];
        if (!ReadExactly(file_, header, sizeof header)) return kReadError;
        const uint16_t pictureWidth = Word(header + 6), pictureHeight = Word(header + 8);
        const uint8_t screenFields = header[10];
        uint8_t sizeField = TableSizeField(screenFields);

        const PictureScreen screen = ChoosePictureMode(pictureWidth, pictureHeight, requested);
        const PictureOffsets offsets = CentrePicture(screen, pictureWidth, pictureHeight);
        if (!StartPictureGraphics(driverDirectory, screen.mode, Viewer().gifDecoder.chosenMode,
                                  DetectGifMode))
            return kNoErrors;
        if ((screenFields & kTableFlag) && !LoadDacPalette(file_, TableBytes(sizeField)))
            return kReadError;

        uint8_t descriptor[kImageDescriptorBytes];
        if (!ReadExactly(file_, descriptor, sizeof descriptor)) return kReadError;
        if (descriptor[0] != kImageSeparator) return kWrongData;
        const uint8_t imageFields = descriptor[9];
        if (imageFields & kInterlaceFlag) return kInterlaced;
        if (imageFields & kTableFlag) {
            sizeField = TableSizeField(imageFields);
            if (!LoadDacPalette(file_, TableBytes(sizeField))) return kReadError;
        }
        Pen pen(offsets, screen.height, Word(descriptor + 1), Word(descriptor + 3),
                Word(descriptor + 5));

        uint8_t minimumCodeSize = 0, firstBlockBytes = 0;
        if (!ReadExactly(file_, &minimumCodeSize, 1)) return kReadError;
        if (minimumCodeSize > kLargestMinimumCodeSize) return kWrongData;
        if (!ReadExactly(file_, &firstBlockBytes, 1) || firstBlockBytes == 0) return kReadError;
        uint32_t size = 0, position = 0;
        if (file_.Size(size) != platform::IoError::None ||
            file_.Position(position) != platform::IoError::None || position >= size ||
            !reader_.Start(file_, size - position))
            return kReadError;

        if (pen.CanDraw()) {
            LzwDecoder lzw(minimumCodeSize, ColourMask(sizeField));
            CodeStream codes(reader_, firstBlockBytes);
            lzw.Decode(codes, pen);
        }
        EndPictureDrawing(reader_, file_);
        return kNoErrors;
    }

  private:
    dos::File file_;  // closed when the picture goes, whatever the answer
    PictureReader reader_;
};

}  // namespace

uint8_t CheckGifHeader(std::string_view name) {
    uint8_t& status = Viewer().gifDecoder.status;
    status = kNoErrors;
    dos::File file;
    uint8_t header[kScreenHeaderBytes];
    if (name.empty() || dos::Open(name, dos::OpenMode::Read, file) != platform::IoError::None)
        status = kCannotOpen;
    else if (!ReadExactly(file, header, sizeof header))
        status = kReadError;
    return status;
}

uint8_t DecodeGif(std::string_view name, std::string_view driverDirectory, PictureMode mode) {
    uint8_t& status = Viewer().gifDecoder.status;
    status = kNoErrors;
    status = GifPicture().Show(name, driverDirectory, mode);
    return status;
}

std::string_view GifErrorText(uint8_t status, std::string_view otherwise) {
    switch (status) {
        case kNoErrors:
            return "no errors";
        case kCannotOpen:
            return "cannot open file";
        case kReadError:
            return "error reading file";
        case kInterlaced:
            return "cannot display interlaced pictures";
        case kWrongData:
            return "file is invalid: wrong data encountered";
        default:
            return otherwise;
    }
}
