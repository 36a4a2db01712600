// Writes the screens of our programs as ANSI art files with SAUCE records, and the viewer's keys
// as a plain text file without one, into the pack's folder (the rest of the pack comes from
// make_pack_art, make_pack_pictures and make_module).
//
//   make_sample_pack FOLDER
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "appgen/screens.h"
#include "common/title_screen.h"
#include "tools/write_file.h"

namespace {

// Text of at most `width` characters filled out with blanks.
std::string Field(const std::string& text, size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

void PutLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The 128-byte record of an 80x25 ANSI screen, after the end-of-file mark.
std::string SauceRecord(const std::string& title, const std::string& author, uint32_t size) {
    std::string record = "SAUCE00";
    record += Field(title, 35) + Field(author, 20) + Field("Velmora", 20) + "19961224";
    PutLe(record, size, 4);
    record += '\x01';  // character data
    record += '\x01';  // ANSI
    PutLe(record, 80, 2);
    PutLe(record, 25, 2);
    PutLe(record, 0, 4);
    record += '\0';  // no comment lines
    record += '\0';  // no flags
    record.resize(128, '\0');
    return record;
}

struct Art {
    const char* file;
    const AnsiScreen* screen;
    const char* title;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_pack FOLDER\n");
        return 2;
    }
    const Art arts[] = {
        {"VLMTITLE.ANS", &TitleScreen, "vLM title screen"},
        {"APPMENU.ANS", &MenuScreen, "application generator menu"},
        {"ARTIST.ANS", &ArtistHeader, "artist application header"},
        {"THANKYOU.ANS", &ThankYouScreen, "thank you for applying"},
    };
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        for (const Art& art : arts) {
            std::string bytes;
            for (std::string_view line : *art.screen) (bytes += line) += "\r\n";
            const auto size = static_cast<uint32_t>(bytes.size());
            bytes += '\x1A';
            bytes += SauceRecord(art.title, "Marrowfenlake", size);
            tools::WriteFile(folder / art.file, bytes);
        }
        tools::WriteFile(
            folder / "README.TXT",
            "vLM sample pack\r\n\r\nArt of the group's own programs, for the viewer to show.\r\n"
            "Arrows move, Enter opens, F1 mask, F2 speed, F3 text mode, F4 path, Esc leaves.\r\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sample_pack: %s\n", e.what());
        return 1;
    }
    return 0;
}
