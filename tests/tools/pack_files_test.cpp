// The files of the release pack as the build wrote them: every piece carries a SAUCE record a
// reader of the standard takes, credited to the member pack/CREDITS names; the info file is plain
// text; the pictures are plain GIFs and 256-colour PCX files of the sizes the pack promises. And
// the picture encoders, against giflib and the PCX layout, on the inputs that test them.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "tools/make_pack_picture_files.h"

namespace {

namespace fs = std::filesystem;

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t Le(const std::string& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes.at(at + i));
    return value;
}

std::string Trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// pack/CREDITS: file name to handle.
std::map<std::string, std::string> Credits() {
    std::map<std::string, std::string> credits;
    std::ifstream in(fs::path(VLM_SOURCE_DIR) / "pack" / "CREDITS");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string file, handle;
        words >> file >> handle;
        EXPECT_FALSE(credits.count(file)) << file << " is credited twice";
        credits[file] = handle;
    }
    return credits;
}

std::vector<fs::path> PackFiles(const std::set<std::string>& extensions) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(VLM_SAMPLE_PACK_DIR))
        if (extensions.count(entry.path().extension().string())) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(PackFiles, EveryPieceEndsInAValidSauceRecordCreditedToItsMember) {
    const std::map<std::string, std::string> credits = Credits();
    const std::vector<fs::path> pieces = PackFiles({".ANS", ".DIZ"});
    ASSERT_GE(pieces.size(), 14u) << "ten pieces of the pack and the four screens of appgen";
    std::set<std::string> handles;
    for (const fs::path& path : pieces) {
        SCOPED_TRACE(path.filename().string());
        const std::string bytes = FileBytes(path);
        ASSERT_GT(bytes.size(), 129u);
        const size_t record = bytes.size() - 128;
        EXPECT_EQ(bytes.substr(record, 7), "SAUCE00");
        EXPECT_EQ(bytes[record - 1], '\x1A') << "the end-of-file mark before the record";
        EXPECT_EQ(bytes.find('\x1A'), record - 1) << "a mark inside the art would end it early";
        EXPECT_EQ(Le(bytes, record + 90, 4), record - 1) << "FileSize: the art before the mark";
        const std::string title = Trimmed(bytes.substr(record + 7, 35));
        const std::string author = Trimmed(bytes.substr(record + 42, 20));
        EXPECT_FALSE(title.empty());
        EXPECT_EQ(Trimmed(bytes.substr(record + 62, 20)), "Velmora");
        const std::string date = bytes.substr(record + 82, 8);
        EXPECT_EQ(date.find_first_not_of("0123456789"), std::string::npos) << date;
        EXPECT_GE(std::stoi(date.substr(4, 2)), 1);
        EXPECT_LE(std::stoi(date.substr(4, 2)), 12);
        EXPECT_GE(std::stoi(date.substr(6, 2)), 1);
        EXPECT_LE(std::stoi(date.substr(6, 2)), 31);
        EXPECT_EQ(bytes[record + 94], 1) << "DataType: character";
        EXPECT_EQ(bytes[record + 95], 1) << "FileType: ANSi";
        EXPECT_EQ(Le(bytes, record + 96, 2), 80u) << "TInfo1: 80 columns";
        EXPECT_GE(Le(bytes, record + 98, 2), 1u) << "TInfo2: the rows";
        EXPECT_EQ(bytes[record + 104], 0) << "no comment block";
        EXPECT_NE(bytes[record + 105] & 0x06, 0x06) << "letter spacing 8, 9 or none";
        // The browser shows what the record says beside the name.
        ASSERT_TRUE(credits.count(path.filename().string())) << "not in pack/CREDITS";
        EXPECT_EQ(author, credits.at(path.filename().string()));
        handles.insert(author);
    }
    EXPECT_GE(handles.size(), 4u) << "the pieces are by four members or more";
}

TEST(PackFiles, EveryFileOfThePackIsCreditedToAMember) {
    const std::map<std::string, std::string> credits = Credits();
    std::set<std::string> handles;
    for (const auto& [file, handle] : credits) handles.insert(handle);
    EXPECT_GE(handles.size(), 4u);
    EXPECT_LE(handles.size(), 6u);
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(VLM_SAMPLE_PACK_DIR)) {
        files.insert(entry.path().filename().string());
        EXPECT_TRUE(credits.count(entry.path().filename().string()))
            << entry.path().filename() << " is in the pack but not in pack/CREDITS";
    }
    for (const auto& [file, handle] : credits)
        EXPECT_TRUE(files.count(file)) << file << " is credited but the build did not write it";
}

TEST(PackFiles, TheInfoFileIsPlainCodePage437TextWithoutARecord) {
    const std::string text = FileBytes(fs::path(VLM_SAMPLE_PACK_DIR) / "VELMORA.NFO");
    ASSERT_FALSE(text.empty());
    ASSERT_GT(text.size(), 128u);
    EXPECT_EQ(text.substr(text.size() - 128).find("SAUCE"), std::string::npos) << "no record";
    EXPECT_EQ(text.find('\x1B'), std::string::npos) << "no escape sequences";
    EXPECT_EQ(text.find('\x1A'), std::string::npos);
    size_t start = 0, lines = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2, ++lines) {
        EXPECT_LE(end - start, 79u) << "line " << lines + 1 << " would wrap on the screen";
        EXPECT_EQ(text.substr(start, end - start).find('\n'), std::string::npos);
    }
    EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
    EXPECT_GT(lines, 25u);
}

// What the viewer takes: GIF87a or 89a, a global table of 256 colours, the image descriptor
// right after it, not interlaced; PCX version 5 with one plane of 8 bits and the palette marker.
TEST(PackFiles, ThePicturesArePlainAndOfTheSizesThePackPromises) {
    std::set<std::pair<uint32_t, uint32_t>> gifSizes, pcxSizes;
    for (const fs::path& path : PackFiles({".GIF"})) {
        SCOPED_TRACE(path.filename().string());
        const std::string bytes = FileBytes(path);
        ASSERT_GT(bytes.size(), 13u + 768 + 10);
        EXPECT_TRUE(bytes.compare(0, 6, "GIF87a") == 0 || bytes.compare(0, 6, "GIF89a") == 0);
        EXPECT_EQ(static_cast<uint8_t>(bytes[10]) & 0x87, 0x87) << "a global table of 256 colours";
        EXPECT_EQ(bytes[13 + 768], ',') << "no extension before the image";
        EXPECT_EQ(static_cast<uint8_t>(bytes[13 + 768 + 9]) & 0xC0, 0)
            << "no local table, not interlaced";
        EXPECT_EQ(bytes.back(), ';');
        gifSizes.insert({Le(bytes, 6, 2), Le(bytes, 8, 2)});
    }
    for (const fs::path& path : PackFiles({".PCX"})) {
        SCOPED_TRACE(path.filename().string());
        const std::string bytes = FileBytes(path);
        ASSERT_GT(bytes.size(), 128u + 769);
        EXPECT_EQ(bytes[0], 10);
        EXPECT_EQ(bytes[1], 5);
        EXPECT_EQ(bytes[3], 8);
        EXPECT_EQ(bytes[65], 1);
        EXPECT_EQ(bytes[bytes.size() - 769], '\x0C') << "the 256-colour palette's marker";
        pcxSizes.insert({Le(bytes, 8, 2) + 1, Le(bytes, 10, 2) + 1});
    }
    const std::set<std::pair<uint32_t, uint32_t>> gifs{{320, 200}, {640, 480}, {1024, 768}};
    const std::set<std::pair<uint32_t, uint32_t>> pcxs{{320, 240}, {640, 400}, {800, 600}};
    EXPECT_EQ(gifSizes, gifs);
    EXPECT_EQ(pcxSizes, pcxs);
}

// ---- the encoders

using pack_pictures::IndexedPicture;

struct EncoderCase {
    const char* what;
    int width, height;
    uint8_t (*pixel)(int x, int y);
};

IndexedPicture Make(const EncoderCase& c) {
    IndexedPicture picture;
    picture.width = c.width;
    picture.height = c.height;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) picture.pixels.push_back(c.pixel(x, y));
    for (int i = 0; i < 256; ++i)
        picture.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                              static_cast<uint8_t>(i * 7)};
    return picture;
}

uint8_t Noise(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<uint8_t>(h >> 24);
}

const EncoderCase kEncoderCases[] = {
    {"TwoPixels", 2, 1, [](int x, int) { return static_cast<uint8_t>(x ? 0xC5 : 0); }},
    // One colour: strings grow to the longest the encoder makes, and the table fills again and
    // again.
    {"OneColour", 1024, 768, [](int, int) { return uint8_t{0}; }},
    // Noise fills the table with short strings: clear after clear.
    {"Noise", 640, 400, Noise},
    {"Gradient", 320, 200, [](int x, int y) { return static_cast<uint8_t>((x + y) / 2); }},
    // Runs longer than 63 and bytes from C0h up, which PCX must give as runs of one.
    {"RunsAndHighBytes", 400, 16,
     [](int x, int y) { return static_cast<uint8_t>(x < 130 ? 0xFF : (x + y) % 5 + 0xC0); }},
};

class Encoders : public testing::TestWithParam<EncoderCase> {};

TEST_P(Encoders, GiflibReadsTheGifBackPixelForPixel) {
    const IndexedPicture picture = Make(GetParam());
    const std::string bytes = pack_pictures::EncodeGif(picture);
    const fs::path file =
        fs::temp_directory_path() / ("vlm-pack-encoder-" + std::to_string(getpid()) + ".gif");
    std::ofstream(file, std::ios::binary) << bytes;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK) << gif->Error;
    ASSERT_EQ(gif->ImageCount, 1);
    const SavedImage& image = gif->SavedImages[0];
    EXPECT_EQ(image.ImageDesc.Width, picture.width);
    EXPECT_EQ(image.ImageDesc.Height, picture.height);
    const std::vector<uint8_t> decoded(image.RasterBits, image.RasterBits + picture.pixels.size());
    EXPECT_TRUE(decoded == picture.pixels);
    ASSERT_NE(gif->SColorMap, nullptr);
    EXPECT_EQ(gif->SColorMap->Colors[200].Green, 55);
    DGifCloseFile(gif, &error);
    fs::remove(file);
}

TEST_P(Encoders, ThePcxRowsAndPaletteReadBack) {
    const IndexedPicture picture = Make(GetParam());
    const std::string bytes = pack_pictures::EncodePcx(picture);
    ASSERT_EQ(Le(bytes, 8, 2) + 1, static_cast<uint32_t>(picture.width));
    ASSERT_EQ(Le(bytes, 10, 2) + 1, static_cast<uint32_t>(picture.height));
    ASSERT_EQ(Le(bytes, 66, 2), static_cast<uint32_t>(picture.width));
    std::vector<uint8_t> decoded;
    size_t at = 128;
    for (int y = 0; y < picture.height; ++y) {
        const size_t rowStart = decoded.size();
        while (decoded.size() - rowStart < static_cast<size_t>(picture.width)) {
            const auto b = static_cast<uint8_t>(bytes.at(at++));
            if ((b & 0xC0) == 0xC0)
                decoded.insert(decoded.end(), b & 0x3F, static_cast<uint8_t>(bytes.at(at++)));
            else
                decoded.push_back(b);
        }
        ASSERT_EQ(decoded.size() - rowStart, static_cast<size_t>(picture.width))
            << "a run across rows";
    }
    EXPECT_TRUE(decoded == picture.pixels);
    ASSERT_EQ(at, bytes.size() - 769) << "the palette follows the last row";
    EXPECT_EQ(bytes[at], '\x0C');
    EXPECT_EQ(static_cast<uint8_t>(bytes[at + 1 + 200 * 3 + 1]), 55);
}

// The length of the longest string the GIF's codes stand for, read as a decoder reads them.
size_t LongestGifString(const std::string& gif) {
    size_t at = 13 + 768 + 10;
    const int minimum = static_cast<uint8_t>(gif.at(at++));
    std::string data;
    for (int length; (length = static_cast<uint8_t>(gif.at(at++))) != 0; at += length)
        data.append(gif, at, length);
    const int clear = 1 << minimum, end = clear + 1;
    std::vector<size_t> lengths(4096, 1);
    int size = minimum + 1, next = clear + 2, previous = -1;
    size_t longest = 0, bit = 0;
    for (;;) {
        int code = 0;
        for (int i = 0; i < size; ++i, ++bit)
            code |= ((static_cast<uint8_t>(data.at(bit / 8)) >> (bit % 8)) & 1) << i;
        if (code == end) return longest;
        if (code == clear) {
            size = minimum + 1, next = clear + 2, previous = -1;
            continue;
        }
        if (previous >= 0 && next < 4096) {
            lengths[next] = lengths[previous] + 1;
            if (++next >= (1 << size) && size < 12) ++size;
        }
        longest = std::max(longest, code < clear ? size_t{1} : lengths.at(code));
        previous = code;
    }
}

TEST(GifEncoder, KeepsEveryStringWithinADecodersStackOf1024) {
    // One colour gives the longest strings.
    const IndexedPicture picture = Make(
        *std::find_if(std::begin(kEncoderCases), std::end(kEncoderCases),
                      [](const EncoderCase& c) { return std::string(c.what) == "OneColour"; }));
    EXPECT_EQ(LongestGifString(pack_pictures::EncodeGif(picture)),
              static_cast<size_t>(pack_pictures::kGifLongestString));
}

INSTANTIATE_TEST_SUITE_P(Pictures, Encoders, testing::ValuesIn(kEncoderCases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
