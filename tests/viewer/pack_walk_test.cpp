// The release pack as a user browses it: the viewer in the pack's folder, with the pack's own
// command interpreter, opens every file in turn and comes back to the browser. Each piece is
// drawn cell for cell as its drawing in pack/art has it, each picture pixel for pixel as giflib
// (or the PCX layout) reads it in the mode that fits it, and each module plays.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "platform/display/cp437.h"
#include "tests/viewer/viewer_test_support.h"

namespace {

namespace fs = std::filesystem;
using vlmtest::ViewerMachine;

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : Upper(name.substr(dot + 1));
}

// What the browser should show beside a file: the record's first 18 author bytes and first 34
// title bytes, or the placeholders.
struct Description {
    std::string artist, title;
};
Description ExpectedDescription(const std::string& bytes) {
    if (bytes.size() > 128 && bytes.compare(bytes.size() - 128, 5, "SAUCE") == 0 &&
        bytes[bytes.size() - 129] == '\x1A')
        return {bytes.substr(bytes.size() - 86, 18), bytes.substr(bytes.size() - 121, 34)};
    return {"err... ??", "No Description ..."};
}

// ---- what the drawings in pack/art say each cell holds

struct Cells {
    std::vector<std::vector<platform::Cell>> rows;
};

std::vector<char32_t> Utf8(const std::string& text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += length;
    }
    return out;
}

Cells ReadDrawing(const fs::path& path) {
    std::ifstream in(path);
    std::string line, section;
    std::map<char, uint8_t> keys;
    uint8_t blank = 0x07;
    std::vector<std::string> picture, colours;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line == "picture" || line == "colours") {
            section = line;
            continue;
        }
        if (section == "picture")
            picture.push_back(line.substr(1));
        else if (section == "colours")
            colours.push_back(line.substr(1));
        else if (line.rfind("key ", 0) == 0)
            keys[line[4]] = static_cast<uint8_t>(std::stoul(line.substr(6, 2), nullptr, 16));
        else if (line.rfind("blank ", 0) == 0)
            blank = static_cast<uint8_t>(std::stoul(line.substr(6, 2), nullptr, 16));
    }
    Cells cells;
    for (size_t r = 0; r < picture.size(); ++r) {
        std::vector<platform::Cell> row(80, {' ', 0x07});
        const std::vector<char32_t> glyphs = Utf8(picture[r]);
        for (size_t c = 0; c < 80; ++c) {
            const char key = c < colours[r].size() ? colours[r][c] : ' ';
            const uint8_t attr = key == ' ' ? blank : keys.at(key);
            const char32_t glyph = c < glyphs.size() ? glyphs[c] : U' ';
            row[c] = {static_cast<uint8_t>(platform::UnicodeToCp437(glyph)), attr};
        }
        cells.rows.push_back(row);
    }
    return cells;
}

// The drawing each piece of the pack is made from (pack/CREDITS names them).
std::map<std::string, fs::path> Drawings() {
    std::map<std::string, fs::path> drawings;
    std::ifstream in(fs::path(VLM_SOURCE_DIR) / "pack" / "CREDITS");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string file, handle, word;
        words >> file >> handle;
        while (words >> word)
            if (word.rfind("pack/art/", 0) == 0) drawings[file] = fs::path(VLM_SOURCE_DIR) / word;
    }
    return drawings;
}

// ---- what the pictures hold

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::array<platform::Rgb, 256> palette{};
};

Picture ReadGif(const fs::path& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    Picture picture;
    if (!gif) return picture;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1) {
        const SavedImage& image = gif->SavedImages[0];
        picture.width = image.ImageDesc.Width;
        picture.height = image.ImageDesc.Height;
        picture.pixels.assign(image.RasterBits, image.RasterBits + picture.width * picture.height);
        const ColorMapObject* map = gif->SColorMap;
        for (int i = 0; map && i < map->ColorCount && i < 256; ++i)
            picture.palette[i] = {static_cast<uint8_t>(map->Colors[i].Red >> 2),
                                  static_cast<uint8_t>(map->Colors[i].Green >> 2),
                                  static_cast<uint8_t>(map->Colors[i].Blue >> 2)};
    }
    DGifCloseFile(gif, &error);
    return picture;
}

// The published layout: a 128-byte header, rows of run-length pairs, 0Ch and 768 bytes of palette.
Picture ReadPcx(const fs::path& path) {
    const std::string bytes = FileBytes(path);
    auto byte = [&](size_t at) { return static_cast<uint8_t>(bytes.at(at)); };
    auto word = [&](size_t at) { return byte(at) | byte(at + 1) << 8; };
    Picture picture;
    picture.width = word(8) - word(4) + 1;
    picture.height = word(10) - word(6) + 1;
    const int bytesPerLine = word(66);
    size_t at = 128;
    for (int y = 0; y < picture.height; ++y) {
        std::vector<uint8_t> row;
        while (static_cast<int>(row.size()) < bytesPerLine) {
            const uint8_t b = byte(at++);
            if ((b & 0xC0) == 0xC0)
                row.insert(row.end(), b & 0x3F, byte(at++));
            else
                row.push_back(b);
        }
        picture.pixels.insert(picture.pixels.end(), row.begin(), row.begin() + picture.width);
    }
    const size_t palette = bytes.size() - 768;
    for (int i = 0; i < 256; ++i)
        picture.palette[i] = {static_cast<uint8_t>(byte(palette + i * 3) >> 2),
                              static_cast<uint8_t>(byte(palette + i * 3 + 1) >> 2),
                              static_cast<uint8_t>(byte(palette + i * 3 + 2) >> 2)};
    return picture;
}

// The screen of the first 256-colour mode that holds a picture, as the viewer chooses it.
std::pair<int, int> FittingScreen(int width, int height) {
    const std::pair<int, int> screens[] = {
        {320, 200}, {640, 350}, {640, 400}, {640, 480}, {800, 600}};
    for (const auto& [w, h] : screens)
        if (width <= w && height <= h) return {w, h};
    return {1024, 768};
}

// ---- the person walking through the list

// What the screen held when a key was typed.
struct Sight {
    std::string selected;  // the browser's bar, when the browser is up
    Description shown;
    uint8_t mode = 3;
    int width = 0, height = 0;
    std::vector<platform::Cell> text;
    std::vector<uint8_t> pixels;
    std::array<platform::Rgb, 256> dac{};
    std::string musicPlaying;  // the module the last start played (no folder), "" when it failed
};

// At the browser it opens each entry once (Enter), at whatever the entry shows it types Space,
// and back at the browser it moves down; at the end of the list it leaves with Esc. Like a
// person, it types only after the program has looked at the keyboard twice.
class PackWalker : public platform::KeyFeed {
  public:
    explicit PackWalker(const std::vector<std::string>* musicCalls) : musicCalls_(musicCalls) {}

    void OnKeyWait(platform::Machine& pc, platform::KeyLook) override {
        // After the Esc the browser still looks once for a key to drop; a program that goes on
        // waiting has not ended.
        if (done_ && ++looksAfterEnd_ > 1000) throw platform::ScriptExhausted("the walk is over");
        if (done_ || ++looks_ < 2) {
            pc.WaitMicros(1000);
            return;
        }
        looks_ = 0;
        // A walk that goes on past every entry three times over is lost: it ends the run.
        if (sights.size() > kMostKeys) throw platform::ScriptExhausted("the walk is lost");
        Sight sight = Look(pc);
        const bool browser = !sight.selected.empty() && sight.musicPlaying == kBackground;
        sights.push_back(sight);
        if (!browser) {
            pc.keyboard.Push({' ', 0x39});
            return;
        }
        if (!opened_.count(sight.selected)) {
            opened_.insert(sight.selected);
            pc.keyboard.Push({0x0D, 0x1C});
        } else if (sight.selected == lastDown_) {
            done_ = true;
            pc.keyboard.Push({0x1B, 0x01});
        } else {
            lastDown_ = sight.selected;
            pc.keyboard.Push({0, 0x50});
        }
    }
    bool Done() const override { return false; }

    static constexpr const char* kBackground = "vlm-view.dat";
    static constexpr size_t kMostKeys = 3 * 3 * 255;
    std::vector<Sight> sights;

  private:
    Sight Look(platform::Machine& pc) const {
        Sight sight;
        sight.mode = pc.video.info.mode;
        sight.width = pc.video.info.width;
        sight.height = pc.video.info.height;
        for (int cell = 0; cell < 80 * 25; ++cell)
            sight.text.push_back(
                {pc.video.textMemory[cell * 2], pc.video.textMemory[cell * 2 + 1]});
        if (!pc.video.info.text) sight.pixels = pc.video.pixels;
        for (int i = 0; i < 256; ++i) sight.dac[i] = pc.dac.Get(i);
        for (auto call = musicCalls_->rbegin(); call != musicCalls_->rend(); ++call) {
            if (call->rfind("StartModule ", 0) != 0) continue;
            const size_t end = call->find(' ', 12);
            // The tune comes back from the start folder, by its whole path.
            const std::string file = call->substr(12, end - 12);
            if (call->size() > 4 && call->compare(call->size() - 4, 4, "-> 0") == 0)
                sight.musicPlaying = file.substr(file.find_last_of('\\') + 1);
            break;
        }
        if (pc.video.info.text && vlmtest::ScreenRow(pc, 17).rfind("FILEMAME", 0) == 0) {
            for (int row = 19; row <= 23; ++row)
                if (vlmtest::ScreenAttr(pc, 2, row) == 0x1F) {
                    const std::string line = vlmtest::ScreenRow(pc, row);
                    std::string name = line.substr(1, 12);
                    name.erase(name.find_last_not_of(' ') + 1);
                    sight.selected = name;
                    sight.shown = {line.substr(16, 18), line.substr(36, 34)};
                }
        }
        return sight;
    }

    const std::vector<std::string>* musicCalls_;
    std::set<std::string> opened_;
    std::string lastDown_;
    size_t looks_ = 0, looksAfterEnd_ = 0;
    bool done_ = false;
};

class PackWalk : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::is_directory(VLM_SAMPLE_PACK_DIR)) << "the build writes the pack first";
        for (const auto& entry : fs::directory_iterator(VLM_SAMPLE_PACK_DIR)) {
            fs::copy_file(entry.path(), run.dir().Path(entry.path().filename()));
            files[Upper(entry.path().filename().string())] = entry.path();
        }
    }
    ViewerMachine run{"Esc", false, vlmtest::Interpreter::Pack};
    std::map<std::string, fs::path> files;  // by the name DOS shows
};

// The sight at which a file was opened, what it showed after Enter, and the browser after it.
struct Visit {
    const Sight* at = nullptr;
    const Sight* open = nullptr;
    const Sight* back = nullptr;
};

bool AtBrowser(const Sight& sight) {
    return !sight.selected.empty() && sight.musicPlaying == PackWalker::kBackground;
}

std::map<std::string, Visit> Visits(const std::vector<Sight>& sights) {
    std::map<std::string, Visit> visits;
    for (size_t i = 0; i + 2 < sights.size(); ++i) {
        const Sight& at = sights[i];
        if (!AtBrowser(at) || visits.count(at.selected)) continue;
        size_t back = i + 2;
        while (back < sights.size() && !AtBrowser(sights[back])) ++back;
        visits[at.selected] = {&at, &sights[i + 1], back < sights.size() ? &sights[back] : nullptr};
    }
    return visits;
}

TEST_F(PackWalk, EveryFileOpensShowsWhatItHoldsAndReturnsToTheBrowser) {
    ASSERT_TRUE(run.pc().dos.environment.count("COMSPEC")) << "no command beside the tests";
    auto walker = std::make_unique<PackWalker>(&run.musicCalls);
    PackWalker& walk = *walker;
    run.pc().keyFeed = std::move(walker);
    EXPECT_EQ(run.Run(), 0);
    ASSERT_FALSE(run.musicCalls.empty());
    EXPECT_EQ(run.musicCalls.front(), "StartModule vlm-view.dat 0 4 -> 0") << "the tune plays";

    const std::map<std::string, Visit> visits = Visits(walk.sights);
    const std::map<std::string, fs::path> drawings = Drawings();
    for (const auto& [name, path] : files) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(visits.count(name)) << "never reached in the list";
        const Visit& visit = visits.at(name);
        const std::string bytes = FileBytes(path);
        const Description want = ExpectedDescription(bytes);
        std::string artist = want.artist.substr(0, 18), title = want.title.substr(0, 34);
        artist.resize(18, ' ');
        title.resize(34, ' ');
        EXPECT_EQ(visit.at->shown.artist, artist);
        EXPECT_EQ(visit.at->shown.title, title);
        // Back in the browser, on the same entry, with the tune again.
        ASSERT_NE(visit.back, nullptr) << "the browser did not come back";
        EXPECT_EQ(visit.back->selected, name);

        const std::string extension = Extension(name);
        const Sight& open = *visit.open;
        if (extension == "MOD") {
            EXPECT_EQ(open.musicPlaying, path.filename().string()) << "the module does not play";
            EXPECT_EQ(open.selected, name) << "the browser stays while it plays";
        } else if (extension == "GIF" || extension == "PCX") {
            const Picture picture = extension == "GIF" ? ReadGif(path) : ReadPcx(path);
            ASSERT_GT(picture.width, 0);
            const auto [width, height] = FittingScreen(picture.width, picture.height);
            EXPECT_EQ(open.width, width);
            EXPECT_EQ(open.height, height);
            ASSERT_EQ(open.pixels.size(), static_cast<size_t>(width) * height);
            const int left = (width - picture.width) / 2, top = (height - picture.height) / 2;
            int wrong = 0;
            for (int y = 0; y < picture.height; ++y)
                for (int x = 0; x < picture.width; ++x)
                    wrong += open.pixels[(top + y) * width + left + x] !=
                             picture.pixels[y * picture.width + x];
            EXPECT_EQ(wrong, 0) << "pixels differ from the file's";
            EXPECT_TRUE(
                std::equal(picture.palette.begin(), picture.palette.end(), open.dac.begin()));
        } else {
            // Text: in mode 3 with the prompt on row 24; a drawn piece shows its last 25 rows.
            EXPECT_EQ(open.mode, 3);
            // The prompt's blanks let the art show through.
            const std::string prompt = ".. press any key ..";
            for (int i = 0; i < static_cast<int>(prompt.size()); ++i) {
                if (prompt[i] == ' ') continue;
                EXPECT_EQ(open.text[23 * 80 + 29 + i].ch, prompt[i]) << i;
            }
            if (!drawings.count(name)) continue;
            const Cells drawing = ReadDrawing(drawings.at(name));
            const size_t first = drawing.rows.size() > 25 ? drawing.rows.size() - 25 : 0;
            for (size_t r = first; r < drawing.rows.size(); ++r) {
                const int row = static_cast<int>(r - first);
                for (int c = 0; c < 80; ++c) {
                    if (row == 23 && c >= 23 && c < 55) continue;  // under the prompt
                    const platform::Cell want = drawing.rows[r][c], got = open.text[row * 80 + c];
                    ASSERT_EQ(got.ch, want.ch) << "row " << row + 1 << ", column " << c + 1;
                    // A blank shows only its background.
                    const uint8_t shown = want.ch == ' ' ? 0x70 : 0xFF;
                    ASSERT_EQ(got.attr & shown, want.attr & shown)
                        << "row " << row + 1 << ", column " << c + 1;
                }
            }
        }
    }
    // The walk opened the listing's own entries too, and none of them ended the run.
    EXPECT_TRUE(visits.count("SVGA256.BGI"));
}

// The piece drawn for VG16 goes out in 640x200 graphics with F3, and the browser comes back.
TEST_F(PackWalk, TheVg16PieceIsDrawnIn640x200Graphics) {
    ASSERT_TRUE(files.count("AURORA16.ANS"));
    // The listing is in name order, with the viewer's driver file and the listing's own file.
    std::set<std::string> names{"SVGA256.BGI", "TEMP.$$$"};
    for (const auto& [name, path] : files) names.insert(name);
    std::string keys = "F3";
    for (const std::string& name : names) {
        if (name == "AURORA16.ANS") break;
        keys += " Down";
    }
    struct ModeWatch : platform::KeyFeed {
        std::unique_ptr<platform::KeyFeed> script;
        std::set<uint8_t> modes;
        void OnKeyWait(platform::Machine& pc, platform::KeyLook look) override {
            modes.insert(pc.video.info.mode);
            script->OnKeyWait(pc, look);
        }
        void OnKeyTaken() override { script->OnKeyTaken(); }
        void OnPump(platform::Machine& pc) override { script->OnPump(pc); }
        int64_t NextTimedEvent() const override { return script->NextTimedEvent(); }
        bool Done() const override { return script->Done(); }
        void OnProgramEnd(platform::Machine& pc) override { script->OnProgramEnd(pc); }
    };
    auto watch = std::make_unique<ModeWatch>();
    watch->script = platform::MakeKeyScript(keys + " Enter Space Esc");
    ModeWatch& modes = *watch;
    run.pc().keyFeed = std::move(watch);
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(modes.modes.count(0x0E)) << "never in 640x200 graphics";
    EXPECT_EQ(run.pc().video.info.mode, 3);
}

}  // namespace
