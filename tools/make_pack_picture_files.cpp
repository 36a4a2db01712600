#include "tools/make_pack_picture_files.h"

#include <algorithm>
#include <stdexcept>

namespace pack_pictures {

namespace {

void PutLe16(std::string& out, int value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void PutPalette(std::string& out, const Palette& palette) {
    for (const Rgb8& c : palette) {
        out += static_cast<char>(c.r);
        out += static_cast<char>(c.g);
        out += static_cast<char>(c.b);
    }
}

void Check(const IndexedPicture& picture) {
    if (picture.width < 1 || picture.height < 1 || picture.width > 0xFFFF ||
        picture.height > 0xFFFF ||
        picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height)
        throw std::invalid_argument("a picture's pixels do not match its size");
}

// Codes of `size` bits, least significant bit first, cut into sub-blocks of 255 bytes.
class CodeWriter {
  public:
    void Put(int code, int size) {
        bits_ |= static_cast<uint32_t>(code) << count_;
        count_ += size;
        while (count_ >= 8) {
            bytes_ += static_cast<char>(bits_ & 0xFF);
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    std::string Blocks() {
        if (count_ > 0) bytes_ += static_cast<char>(bits_ & 0xFF);
        std::string out;
        for (size_t at = 0; at < bytes_.size(); at += 255) {
            const size_t length = std::min<size_t>(255, bytes_.size() - at);
            out += static_cast<char>(length);
            out.append(bytes_, at, length);
        }
        return out + '\0';
    }

  private:
    uint32_t bits_ = 0;
    int count_ = 0;
    std::string bytes_;
};

}  // namespace

// LZW over 8-bit pixels. The encoder adds a table entry after every code, the decoder after every
// code but the first after a clear: the code size grows when the decoder's next free code, one
// behind ours, reaches the limit. A full table is cleared.
std::string EncodeGif(const IndexedPicture& picture) {
    Check(picture);
    std::string out = "GIF87a";
    PutLe16(out, picture.width);
    PutLe16(out, picture.height);
    out += '\xF7';  // a global table of 256 colours, 8 bits of colour resolution
    out += '\0';    // background colour
    out += '\0';    // no aspect ratio
    PutPalette(out, picture.palette);
    out += ',';
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe16(out, picture.width);
    PutLe16(out, picture.height);
    out += '\0';  // no local table, not interlaced
    out += '\x08';

    constexpr int kClear = 256, kEnd = 257, kFirstFree = 258, kTableSize = 4096;
    std::vector<uint16_t> table(static_cast<size_t>(kTableSize) * 256, 0);
    CodeWriter writer;
    int size = 9, next = kFirstFree;
    auto clear = [&] {
        writer.Put(kClear, size);
        std::fill(table.begin(), table.end(), 0);
        size = 9;
        next = kFirstFree;
    };
    clear();
    int current = picture.pixels[0], length = 1;
    for (size_t i = 1; i < picture.pixels.size(); ++i) {
        const uint8_t pixel = picture.pixels[i];
        uint16_t& entry = table[static_cast<size_t>(current) * 256 + pixel];
        if (entry != 0 && length < kGifLongestString) {
            current = entry;
            ++length;
            continue;
        }
        writer.Put(current, size);
        entry = static_cast<uint16_t>(next++);
        if (next > (1 << size) && size < 12) ++size;
        if (next == kTableSize) clear();
        current = pixel;
        length = 1;
    }
    writer.Put(current, size);
    if (next >= (1 << size) && size < 12) ++size;
    writer.Put(kEnd, size);
    out += writer.Blocks();
    return out + ';';
}

std::string EncodePcx(const IndexedPicture& picture) {
    Check(picture);
    if (picture.width % 2) throw std::invalid_argument("a PCX row holds an even number of bytes");
    std::string out;
    out += '\x0A';  // ZSoft
    out += '\x05';  // version 3.0 and up: a 256-colour palette at the end
    out += '\x01';  // run-length encoded
    out += '\x08';  // bits per pixel
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe16(out, picture.width - 1);
    PutLe16(out, picture.height - 1);
    PutLe16(out, 72);
    PutLe16(out, 72);
    out.append(48, '\0');  // no 16-colour palette
    out += '\0';
    out += '\x01';  // one plane
    PutLe16(out, picture.width);
    PutLe16(out, 1);  // colour
    out.resize(128, '\0');
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* row = &picture.pixels[static_cast<size_t>(y) * picture.width];
        for (int x = 0; x < picture.width;) {
            int run = 1;
            while (x + run < picture.width && run < 63 && row[x + run] == row[x]) ++run;
            if (run > 1 || row[x] >= 0xC0) out += static_cast<char>(0xC0 | run);
            out += static_cast<char>(row[x]);
            x += run;
        }
    }
    out += '\x0C';
    PutPalette(out, picture.palette);
    return out;
}

}  // namespace pack_pictures
