// The GIF decoder: the first image of a plain GIF file (no extension block before the image, not
// interlaced), decoded from its LZW codes onto the screen without a picture buffer: each row of
// the pen goes to the screen as soon as its pixels are decoded, and the Esc test follows every
// code.
//
// Each picture starts from a fresh decoding state; only the status of the last call and the
// mode chosen for the detect routine are kept between pictures.
#include <algorithm>
#include <array>
#include <bit>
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

// Eight bytes of the stream as a number, the first lowest.
uint64_t LittleEndian64(const uint8_t* bytes) {
    uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
    return value;
}

// The bits of the code stream that the decoding loop holds in its own variables.
struct CodeBits {
    // Fetched and not yet used, the next one lowest. Above `held` there may be bits of the next
    // byte to fetch, as that byte has them: fetching it sets them again.
    uint64_t bits = 0;
    uint32_t held = 0;
    const uint8_t* next = nullptr;  // the staged bytes not fetched yet
    const uint8_t* end = nullptr;

    // At least 56 bits from eight staged bytes, when there are eight.
    bool FetchFast() {
        if (end - next < 8) return false;
        bits |= LittleEndian64(next) << held;
        next += (63 - held) >> 3;
        held |= 56;
        return true;
    }
    uint32_t Take(uint32_t size) {
        const auto code = static_cast<uint32_t>(bits) & ((1u << size) - 1);
        bits >>= size;
        held -= size;
        return code;
    }
};

// The image data's sub-blocks as one stream of codes, least significant bit first. The data of
// the sub-blocks is staged in a block of its own, without their length bytes, so that codes are
// taken eight bytes at a time. It ends at the block terminator (a sub-block of length 0) or where
// the file does, and never reads past either into what follows the image.
class CodeStream {
  public:
    // `firstBlockBytes`: the length byte of the first sub-block, already read.
    CodeStream(PictureReader& reader, uint8_t firstBlockBytes)
        : reader_(reader), blockLeft_(firstBlockBytes) {}

    CodeBits Start() {
        CodeBits in;
        in.next = in.end = staged_.data();
        return in;
    }

    // More bits, when fewer than 8 staged bytes are left: fewer than a code's once the data has
    // ended.
    [[gnu::noinline]] CodeBits Fetch(CodeBits in) {
        if (in.end - in.next < 8 && !ended_) Restage(in);
        if (in.FetchFast()) return in;
        while (in.held <= 56 && in.next < in.end) {
            in.bits |= static_cast<uint64_t>(*in.next++) << in.held;
            in.held += 8;
        }
        return in;
    }

  private:
    static constexpr uint32_t kStagedBytes = 4096;

    // The bytes not fetched yet to the front, and after them what the sub-blocks hold next.
    void Restage(CodeBits& in) {
        const auto kept = static_cast<uint32_t>(in.end - in.next);
        std::memmove(staged_.data(), in.next, kept);
        uint8_t* out = staged_.data() + kept;
        uint8_t* const limit = staged_.data() + kStagedBytes;
        while (out < limit) {
            if (blockLeft_ == 0) {
                uint8_t length = 0;
                if (!reader_.NextPictureByte(length) || length == 0) {
                    ended_ = true;
                    break;
                }
                blockLeft_ = length;
            }
            const std::span<const uint8_t> buffered = reader_.Buffered();
            if (buffered.empty()) {
                // The reader's block is used up: its next byte fills it again.
                if (!reader_.NextPictureByte(*out)) {
                    ended_ = true;
                    break;
                }
                ++out;
                --blockLeft_;
                continue;
            }
            const auto count =
                std::min<uint32_t>({blockLeft_, static_cast<uint32_t>(buffered.size()),
                                    static_cast<uint32_t>(limit - out)});
            std::memcpy(out, buffered.data(), count);
            reader_.Skip(count);
            out += count;
            blockLeft_ -= count;
        }
        in.next = staged_.data();
        in.end = out;
    }

    PictureReader& reader_;
    uint32_t blockLeft_;  // data bytes of the current sub-block not yet staged
    bool ended_ = false;
    std::array<uint8_t, kStagedBytes> staged_{};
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

constexpr uint16_t kUnknownLength = 0xFFFF;

// Besides the format's prefix and suffix of a code, which a walk of the table follows, a code
// whose string is known for sure (see LzwDecoder) keeps that string in pieces of eight pixels:
// its last piece (the string's last (length - 1) % 8 + 1 pixels, then what was there), and the
// code whose string ends where that piece begins, so that the string is written back to front a
// piece at a time straight into the output. Pieces and links are apart from the format's fields,
// which only a walk reads: what every code reads fits the processor's nearest cache.
struct PieceLink {
    uint16_t pieceBefore;  // the code of the string without its last piece
    uint16_t lengthLess1;  // kUnknownLength: only a walk of the table tells
};

// The first of eight pixels as they lie in memory.
uint8_t FirstPixelOf(uint64_t piece) {
    return static_cast<uint8_t>(std::endian::native == std::endian::little ? piece : piece >> 56);
}

// The LZW state of one picture, fresh for each: as if a clear code had just been read.
//
// A code not in the table yet is the last string and its first pixel, whatever its value; one in
// it and up to the colour mask stands for itself. A string code's string is what a walk of the
// prefixes makes of it; it is known for sure, and kept in pieces, when it was built in the
// current table on a known one. Others (built on what a code after a clear drew, on a code not in
// the table, or never filled) are walked each time, as corrupt data may have looped them.
class LzwDecoder {
  public:
    LzwDecoder(uint8_t minimumCodeSize, uint8_t mask)
        : clearCode_(1u << minimumCodeSize),
          endCode_(clearCode_ + 1),
          firstFreeCode_(clearCode_ + 2),
          initialCodeSize_(minimumCodeSize + 1u),
          colourMask_(mask) {
        for (uint32_t code = 0; code < kTableEntries; ++code) {
            if (code <= colourMask_ && code != clearCode_ && code != endCode_) {
                pieces_[code] = PutPixelIn(0, 0, static_cast<uint8_t>(code));
                links_[code].lengthLess1 = 0;
            } else {
                links_[code].lengthLess1 = kUnknownLength;
            }
        }
    }

    // Decodes until the end code, the end of the data, Esc held (tested after every code) or the
    // pen below the screen, drawing each row of the pen once its pixels are decoded.
    // Out of line: the loop's variables get the registers to themselves.
    [[gnu::noinline]] void Decode(CodeStream& codes, Pen& pen, EscWatch& esc) {
        uint8_t* const left = DecodeCodes(codes, pen, esc);
        if (left != nullptr) pen.Draw(output_.data(), static_cast<uint32_t>(left - output_.data()));
    }

  private:
    static constexpr uint32_t kOutputBytes = 8192;

    // The next code of `codeSize` bits into `code`; false once the data has ended.
    [[gnu::always_inline]] static bool NextCode(CodeStream& codes, CodeBits& in, uint32_t codeSize,
                                                uint32_t& code) {
        if (in.held < codeSize && !in.FetchFast()) {
            in = codes.Fetch(in);
            if (in.held < codeSize) return false;
        }
        code = in.Take(codeSize);
        return true;
    }

    // The end of the pixels decoded and not drawn yet, or null once the pen is below the screen.
    //
    // What the loop keeps in its own variables is what every code needs; the rest is in members.
    // A code whose string is known, a pixel's own included, takes one way through the loop.
    [[gnu::always_inline]] uint8_t* DecodeCodes(CodeStream& codes, Pen& pen, EscWatch& esc) {
        uint8_t* const output = output_.data();
        uint8_t* out = output;  // where the next string goes
        uint8_t* drawAt = output + std::min(pen.RowRoom(), kOutputBytes);
        uint32_t nextCode = firstFreeCode_, codeSize = initialCodeSize_;
        uint32_t oldCode = 0;
        bool oldKnown = false;  // the last code's string is known for sure
        CodeBits in = codes.Start();
        uint32_t code = clearCode_;  // the data starts as if it began with a clear
        for (;;) {
            uint32_t count = 1;
            uint8_t first = 0;
            if (code < nextCode && links_[code].lengthLess1 != kUnknownLength) {
                count = WriteKnown(out, code, first);
                AddEntry(nextCode, codeSize, oldCode, oldKnown, first);
                oldKnown = true;
            } else if (code == endCode_) {
                return out;
            } else if (code == clearCode_) {
                // Clear codes in a row count as one; the code after them stands for one pixel,
                // whatever its value, and adds nothing to the table.
                nextCode = firstFreeCode_;
                codeSize = initialCodeSize_;
                do {
                    if (!NextCode(codes, in, codeSize, code)) return out;
                } while (code == clearCode_);
                if (code == endCode_) return out;
                out[0] = first = static_cast<uint8_t>(code & colourMask_);
                oldKnown = Known(code, nextCode);
                firstPixel_ = first;
            } else {
                if (code >= nextCode && oldKnown) {
                    // Not in the table yet, a pixel's own code too: the last string and its own
                    // first pixel.
                    count = WriteKnown(out, oldCode, first);
                    out[count++] = first;
                } else {
                    // A code not in the table comes here only after an unknown string, which
                    // left its first pixel in firstPixel_.
                    if (!(count = WalkTable(code, out, nextCode, oldCode))) return out;
                    first = out[0];
                }
                AddEntry(nextCode, codeSize, oldCode, oldKnown, first);
                // A pixel's own code that comes here drew the last string, not its pixel.
                oldKnown = code > colourMask_ && Known(code, nextCode);
                firstPixel_ = first;
            }
            oldCode = code;
            out += count;
            if (out >= drawAt) {
                if (!(out = DrawRows(pen, out))) return nullptr;
                drawAt = output + std::min(pen.RowRoom(), kOutputBytes);
            }
            if (esc.Held()) return out;
            if (!NextCode(codes, in, codeSize, code)) return out;
        }
    }

    // A code's string is known for sure.
    bool Known(uint32_t code, uint32_t nextCode) const {
        return (code < nextCode || code <= colourMask_) &&
               links_[code].lengthLess1 != kUnknownLength;
    }

    // `code`'s string, known for sure, back to front a piece at a time; its length, and its first
    // pixel in `first`. Up to seven bytes after it are written over.
    [[gnu::always_inline]] uint32_t WriteKnown(uint8_t* out, uint32_t code, uint8_t& first) const {
        const uint32_t lengthLess1 = links_[code].lengthLess1;
        uint8_t* at = out + (lengthLess1 & ~7u);
        for (;;) {
            const uint64_t piece = pieces_[code];
            std::memcpy(at, &piece, 8);
            if (at == out) {
                first = FirstPixelOf(piece);
                return lengthLess1 + 1;
            }
            at -= 8;
            code = links_[code].pieceBefore;
        }
    }

    // The table grows by oldCode's string and `first`, while it is not full; its codes grow a
    // bit wider as they run out.
    [[gnu::always_inline]] void AddEntry(uint32_t& nextCode, uint32_t& codeSize, uint32_t oldCode,
                                         bool oldKnown, uint8_t first) {
        if (nextCode >= kTableEntries) return;
        prefixes_[nextCode] = static_cast<uint16_t>(oldCode);
        suffixes_[nextCode] = first;
        // A code up to the mask stays a pixel of its own, whatever the table holds for it.
        if (nextCode > colourMask_) {
            PieceLink& link = links_[nextCode];
            if (!oldKnown) {
                link.lengthLess1 = kUnknownLength;
            } else {
                const PieceLink before = links_[oldCode];
                const uint32_t lengthLess1 = before.lengthLess1 + 1u;
                const uint32_t inPiece = lengthLess1 % 8;
                // The last piece made in a register and stored whole, so that reading it soon
                // after is one load from one store.
                pieces_[nextCode] = PutPixelIn(pieces_[oldCode], inPiece, first);
                link.pieceBefore = static_cast<uint16_t>(inPiece ? before.pieceBefore : oldCode);
                link.lengthLess1 = static_cast<uint16_t>(lengthLess1);
            }
        }
        if ((++nextCode >> codeSize) != 0 && codeSize < kLongestCode) ++codeSize;
    }

    // Eight pixels as they lie in memory, with pixel `at` set to `pixel`; at 0 the others go.
    static uint64_t PutPixelIn(uint64_t piece, uint32_t at, uint8_t pixel) {
        if (at == 0) piece = 0;
        const uint32_t shift = std::endian::native == std::endian::little ? 8 * at : 56 - 8 * at;
        return (piece & ~(uint64_t{0xFF} << shift)) | (uint64_t{pixel} << shift);
    }

    // The string of `code` as a walk of the table makes it, into `out`: its length, or 0 when
    // the walk outgrows the stack (a loop in corrupt data). A code not in the table yet is the
    // last string and its first pixel.
    [[gnu::noinline]] uint32_t WalkTable(uint32_t code, uint8_t* out, uint32_t nextCode,
                                         uint32_t oldCode) {
        uint8_t* const end = pixelStack_.data() + pixelStack_.size();
        uint8_t* const bottom = pixelStack_.data();
        uint8_t* top = end;
        uint32_t c = code;
        if (c >= nextCode) {
            *--top = firstPixel_;
            c = oldCode;
        }
        while (c > colourMask_) {
            if (top == bottom) return 0;
            *--top = suffixes_[c];
            c = prefixes_[c];
        }
        if (top == bottom) return 0;
        *--top = static_cast<uint8_t>(c & colourMask_);
        const auto count = static_cast<uint32_t>(end - top);
        std::memcpy(out, top, count);
        return count;
    }

    // Every whole row of the pen among the pixels decoded up to `end`, each in one go (and the
    // start of a row longer than the output); the end of those left, moved to the front, or null
    // once the pen is below the screen.
    [[gnu::noinline]] uint8_t* DrawRows(Pen& pen, uint8_t* end) {
        uint8_t* const output = output_.data();
        auto fill = static_cast<uint32_t>(end - output);
        uint32_t at = 0;
        while (fill - at >= pen.RowRoom()) {
            const uint32_t row = pen.RowRoom();
            if (!pen.Draw(output + at, row)) return nullptr;
            at += row;
        }
        if (fill - at >= kOutputBytes) {
            pen.Draw(output + at, fill - at);
            at = fill;
        }
        std::memmove(output, output + at, fill - at);
        return output + (fill - at);
    }

    const uint32_t clearCode_, endCode_, firstFreeCode_, initialCodeSize_;
    const uint32_t colourMask_;
    uint8_t firstPixel_ = 0;  // of the last string, when that string is not known for sure
    // The table, empty at the start: the format's fields, and the known strings' pieces.
    std::array<uint16_t, kTableEntries> prefixes_{};
    std::array<uint8_t, kTableEntries> suffixes_{};
    std::array<uint64_t, kTableEntries> pieces_{};
    std::array<PieceLink, kTableEntries> links_{};
    // The string being walked, built from its end backwards. 4,096 entries hold the longest
    // string a full table has; a longer walk only comes from a loop in corrupt data.
    std::array<uint8_t, kTableEntries> pixelStack_{};
    // Decoded pixels, a row of the pen at most before it is drawn, then room for the longest
    // string and for the pieces written past its end.
    std::array<uint8_t, kOutputBytes + kTableEntries + 16> output_{};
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
            EscWatch esc;
            lzw.Decode(codes, pen, esc);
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
