// The picture files of the pack, written the way the viewer reads them: a plain GIF (one image
// right after the global colour table, not interlaced) and a 256-colour PCX with its palette at
// the end. Both take a picture of palette indices.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pack_pictures {

struct Rgb8 {
    uint8_t r = 0, g = 0, b = 0;
};
using Palette = std::array<Rgb8, 256>;

struct IndexedPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // row by row from the top left
    Palette palette{};
};

// The strings the encoder makes stay this short, so that a decoder with a stack of 1,024 entries
// (the viewer's own was one) draws them.
inline constexpr int kGifLongestString = 1024;

std::string EncodeGif(const IndexedPicture& picture);
std::string EncodePcx(const IndexedPicture& picture);

}  // namespace pack_pictures
